#pragma once

// A login the signing dialog shows and has signed: the values the customer
// reads and the bytes signed (borrowed for the dialog's life).
struct LoginToSign {
    const char* acceptableKeys;
    const char* preferredKey;
    const char* login;
    const char* surnameAndName;
    const char* dateTime;
    bool randomChallenge;
    unsigned char* data;
    int dataLength;
};
