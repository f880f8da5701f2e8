/*
 * Checks PEM encoding and decoding against known texts, line lengths, buffer limits and broken
 * input. Both functions take the buffer's capacity in a length argument and overwrite it with the
 * size produced, but only on success, so the tests check the length next to the result code. The
 * kind picks the begin and end lines: 1 for a certificate request, 2 for a certificate. The
 * helpers wrap both directions with a roomy buffer, and the round trip joins them.
 */
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "codes/Pem.h"

namespace {

// The begin line has no line break and the end line starts with one, so each Base64 line can be
// written as a break plus its text, and empty data leaves no blank line.
const std::string kRequestBegin = "-----BEGIN NEW CERTIFICATE REQUEST-----";
const std::string kRequestEnd = "\n-----END NEW CERTIFICATE REQUEST-----\n";
const std::string kCertBegin = "-----BEGIN CERTIFICATE-----";
const std::string kCertEnd = "\n-----END CERTIFICATE-----\n";

// Repeatable data: 11, 48, 85 and so on, wrapping at 256. As 37 is odd, all 256 byte values occur
// before the pattern repeats.
std::vector<unsigned char> Bytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    return bytes;
}

std::string Encode(const std::vector<unsigned char>& data, int kind, int capacity = 8096)
{
    std::string out(static_cast<size_t>(capacity), '\0');
    int length = capacity;
    EXPECT_EQ(0, pem_encod(data.data(), static_cast<unsigned int>(data.size()), &out[0], length, kind));
    out.resize(static_cast<size_t>(length));
    return out;
}

struct Decoded {
    int result;
    // Holds the capacity passed in when decoding fails.
    int length;
    std::vector<unsigned char> bytes;
};

Decoded Decode(const std::string& text, int kind, int capacity = 8096)
{
    Decoded d{0, capacity, std::vector<unsigned char>(static_cast<size_t>(capacity), 0xEE)};
    d.result = pem_decod(text.data(), static_cast<unsigned int>(text.size()), d.bytes.data(), d.length, kind);
    // After a failure `bytes` keeps its full capacity, so compare it only when the result is 0 or
    // expected to be.
    if (d.result == 0)
        d.bytes.resize(static_cast<size_t>(d.length));
    return d;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    // Text ending in a line break yields a last empty entry: "a\n" gives "a" and "".
    lines.push_back(text.substr(start));
    return lines;
}

TEST(PemEncode, KnownVectorsOfBothKinds)
{
    const std::vector<unsigned char> man = {'M', 'a', 'n'};
    EXPECT_EQ(kRequestBegin + "\nTWFu" + kRequestEnd, Encode(man, 1));
    EXPECT_EQ(kCertBegin + "\nTWE=" + kCertEnd, Encode({'M', 'a'}, 2));
    EXPECT_EQ(kCertBegin + "\nTQ==" + kCertEnd, Encode({'M'}, 2));
    EXPECT_EQ(kCertBegin + kCertEnd, Encode({}, 2));
}

TEST(PemEncode, LineLayout)
{
    struct Case {
        size_t bytes;
        std::vector<size_t> lineLengths;  // Base64 lines between begin and end line
    };
    // 48 bytes fill one line of 64 characters. 47 bytes still take 16 groups of four, thus 64 with
    // padding; 49 start a second line of 4; 100 leave 4 bytes after two lines, which need two
    // groups, thus 8.
    const Case cases[] = {
        {3, {4}}, {47, {64}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {100, {64, 64, 8}},
    };
    for (const Case& c : cases) {
        const std::string text = Encode(Bytes(c.bytes), 1);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(c.lineLengths.size() + 3, lines.size()) << c.bytes;  // begin, base64..., end, ""
        EXPECT_EQ(kRequestBegin, lines.front());
        for (size_t i = 0; i < c.lineLengths.size(); ++i)
            EXPECT_EQ(c.lineLengths[i], lines[i + 1].size()) << c.bytes << " line " << i;
        EXPECT_EQ("-----END NEW CERTIFICATE REQUEST-----", lines[lines.size() - 2]);
        EXPECT_EQ("", lines.back());
        EXPECT_EQ(std::string::npos, text.find('\r'));
    }
    EXPECT_EQ(kRequestBegin.size() + 1 + 64 + 1 + 4 + kRequestEnd.size(), Encode(Bytes(49), 1).size());
}

TEST(PemEncode, RefusesUnknownKindAndShortBufferLeavingLengthUnchanged)
{
    const std::vector<unsigned char> data = Bytes(10);
    char out[200];
    for (int kind : {0, 3, -1}) {
        int length = 200;
        EXPECT_EQ(1, pem_encod(data.data(), 10, out, length, kind));
        EXPECT_EQ(200, length);
    }
    // The limit is exact: one byte less than the text needs is refused with 2, and the exact size
    // is enough, with no spare byte for a terminating zero.
    const size_t needed = Encode(data, 2).size();
    int length = static_cast<int>(needed) - 1;
    EXPECT_EQ(2, pem_encod(data.data(), 10, out, length, 2));
    EXPECT_EQ(static_cast<int>(needed) - 1, length);
    length = static_cast<int>(needed);
    EXPECT_EQ(0, pem_encod(data.data(), 10, out, length, 2));
    EXPECT_EQ(static_cast<int>(needed), length);
}

TEST(PemRoundTrip, EveryLengthUpToThreeLines)
{
    // Goes past the line ends at 48, 96, 144 and 192 bytes and meets each padding case many times,
    // starting with no data at all.
    for (size_t n = 0; n <= 200; ++n) {
        std::vector<unsigned char> data(n);
        RAND_bytes(data.data(), static_cast<int>(n));
        for (int kind : {1, 2}) {
            const Decoded d = Decode(Encode(data, kind), kind);
            ASSERT_EQ(0, d.result) << n;
            EXPECT_EQ(data, d.bytes) << n << " kind " << kind;
        }
    }
}

TEST(PemDecode, FindsBeginLineAfterOtherTextAndWindowsLineEnds)
{
    const std::vector<unsigned char> data = Bytes(100);
    std::string text = "Subject: x\r\n" + Encode(data, 2);
    std::string crlf;
    // Every line break gains a carriage return, including those inside the Base64 text, which the
    // decoder has to skip.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(data, Decode(text, 2).bytes);
    EXPECT_EQ(data, Decode(crlf, 2).bytes);
}

TEST(PemDecode, FailuresLeaveLengthUnchanged)
{
    const std::string cert = Encode(Bytes(30), 2);
    struct Case {
        std::string text;
        int kind;
        int result;
    };
    const Case cases[] = {
        {"-----BEGIN", 2, 1},                              // shorter than the begin line
        {kCertBegin, 2, 3},                                // exactly the begin line
        {"-----END CERTIFICATE-----\nAAAAAAAAAAAAAAAAAAAAAAAAA", 2, 3},  // only the end line
        {cert, 1, 3},                                      // begin line of the other kind
        {cert, 0, 4},
        {cert, 5, 4},
    };
    for (const Case& c : cases) {
        const Decoded d = Decode(c.text, c.kind, 100);
        EXPECT_EQ(c.result, d.result) << c.text;
        EXPECT_EQ(100, d.length) << c.text;
    }
}

TEST(PemDecode, CapacityMustExceedDecodedSizeByMoreThanOne)
{
    const std::vector<unsigned char> data = Bytes(30);
    const std::string text = Encode(data, 2);
    // The decoder prints a message when the buffer is too small, so the output is captured and
    // compared too.
    testing::internal::CaptureStdout();
    // 30 decoded bytes are refused at a capacity of 31 and accepted at 32.
    const Decoded tight = Decode(text, 2, 31);
    EXPECT_EQ("ERROR_TO_SMALL_OUTPUT_BUFFER\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(2, tight.result);
    EXPECT_EQ(31, tight.length);
    const Decoded enough = Decode(text, 2, 32);
    EXPECT_EQ(0, enough.result);
    EXPECT_EQ(data, enough.bytes);
}

TEST(PemDecode, StopsAtDashOrPaddingAndNeverReadsPastTheText)
{
    EXPECT_EQ((std::vector<unsigned char>{'M', 'a', 'n'}), Decode(kCertBegin + "\nTWFu-TWFu", 2).bytes);
    EXPECT_EQ((std::vector<unsigned char>{'M'}), Decode(kCertBegin + "\nTQ==TWFu", 2).bytes);

    // No stopping character: decoding ends with the text; only whole bytes count.
    const std::string open = kCertBegin + "\nTWFuTW";
    std::vector<char> exact(open.begin(), open.end());  // no terminating zero after it
    unsigned char out[16];
    int length = sizeof out;
    EXPECT_EQ(0, pem_decod(exact.data(), static_cast<unsigned int>(exact.size()), out, length, 2));
    ASSERT_EQ(4, length);
    EXPECT_EQ(0, std::memcmp(out, "ManM", 4));

    // A zero byte before the given length ends the text too.
    const std::string withZero = kCertBegin + "\nTWFu" + std::string(1, '\0') + "TWFu";
    // The previous call set `length` to 4, so the capacity has to be restored before decoding
    // again.
    length = sizeof out;
    EXPECT_EQ(0, pem_decod(withZero.data(), static_cast<unsigned int>(withZero.size()), out, length, 2));
    EXPECT_EQ(3, length);
}

}  // namespace
