P : D = disable(rst) a |=> b|->c;
| |- |= |-->
