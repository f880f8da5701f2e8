#pragma once

// The PC/SC side of `qomet-native doctor`: whether pcscd answers, the
// readers it knows and whether each holds a card. A real card is reached
// through these readers (our module over OpenSC); the virtual card needs none.
class CReaderReport {
public:
    // Prints the report; informational, it does not decide the doctor's status.
    static void Print();
};
