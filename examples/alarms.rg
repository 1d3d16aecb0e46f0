/* A safety pattern: never two alarms without a reset between them.
   An alarm raised at the instant of a reset counts as raised before it.
   The language holds every history that keeps the rule, so the observer's
   ok stays true while the rule holds and turns false for good at the first
   alarm that comes while an earlier one is still waiting for its reset. */
Plant = {alarm, reset};

NoDoubleAlarm : Plant =
    // Steps that leave no alarm waiting: an instant without alarm, or one
    // with a reset; or an alarm, quiet instants, and the reset that clears it.
    (  -alarm
     + reset
     + [alarm, -reset] . [-alarm, -reset]* . [-alarm, reset]
    )*
    // At the end, maybe one alarm still waiting, with quiet instants after it.
    . eps([alarm, -reset] . [-alarm, -reset]*);
