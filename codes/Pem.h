#pragma once

// Armoured text: Base64 between fixed begin and end lines.
// kind 1 = "NEW CERTIFICATE REQUEST", kind 2 = "CERTIFICATE".

// Writes the armoured form of `data` into `out` (no terminating zero).
// `outLength` is the buffer's capacity on entry and the number of
// characters written on success. Returns 1 for an unknown kind and 2 when
// the text does not fit; on failure `outLength` is left unchanged.
int pem_encod(const unsigned char* data, unsigned int length, char* out, int& outLength, int kind);

// Finds the begin line of `kind` in `text` (`length` bytes, or up to a zero
// byte) and decodes the Base64 after it into `out`. `outLength` is the
// capacity on entry and the decoded byte count on success.
// Returns 0 success; 1 text shorter than the begin line; 2 output buffer too
// small; 3 begin line not found; 4 unknown kind. On failure `outLength` is
// left unchanged.
int pem_decod(const char* text, unsigned int length, unsigned char* out, int& outLength, int kind);
