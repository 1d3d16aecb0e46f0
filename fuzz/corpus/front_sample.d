(* A small input example: two domains and three languages.
   Block comments may span lines. *)
Sig = {req, ack, err'}
Bus = {a_1, b2};

-- a request is eventually acknowledged, without errors
Handshake : Sig = [req, -ack] . [~req, -err']* . ack;
// alternatives and the wildcard
Any (x, y) = eps(x + -y)* . ~~ + prefix([x,y]);
Twice : Bus = <Any> . <Any>*
   /* a comment that closes
      with the other closer *) + [];
