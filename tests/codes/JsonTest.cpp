#include <gtest/gtest.h>

#include <string>

#include "codes/Json.h"
#include "codes/JsonWriter.h"

namespace {

struct Refusal {
    const char* name;
    std::string text;
    Json::Fault fault;
};

std::string Nested(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(Json, ReadsAMessageAndItsMembersByType)
{
    Json::Document message;
    Json::Error error;
    const std::string text =
        R"({"id":7,"type":"call","args":["30313233",true],"text":"a\u0000b \u0142","big":1e400})";
    ASSERT_FALSE(Json::Parse(text, message, error)) << "1e400 does not fit a double";

    ASSERT_TRUE(Json::Parse(R"({"id":7,"type":"call","args":["3031",true],"text":"a\u0000b \u0142"})",
                            message, error))
        << error.message;
    EXPECT_EQ(Json::Integer(message, "id"), 7);
    EXPECT_EQ(Json::String(message, "type"), "call");
    EXPECT_EQ(Json::String(message, "text"), std::string_view("a\0b \xC5\x82", 6));
    EXPECT_EQ(Json::String(message, "id"), std::nullopt);
    EXPECT_EQ(Json::Integer(message, "type"), std::nullopt);
    EXPECT_EQ(Json::Bool(message, "missing"), std::nullopt);
    ASSERT_NE(Json::Member(message, "args"), nullptr);
    EXPECT_EQ(Json::Member(*Json::Member(message, "args"), "0"), nullptr) << "an array has no members";

    ASSERT_TRUE(Json::Parse(R"({"id":1,"type":"open","id":2})", message, error));
    EXPECT_EQ(Json::Integer(message, "id"), 2) << "of repeated names the last counts";
}

TEST(Json, RefusesWhatIsNotOneWholeJsonValue)
{
    const Refusal refusals[] = {
        {"empty", "", Json::Fault::kSyntax},
        {"two values", "{} {}", Json::Fault::kSyntax},
        {"cut off", R"({"id":1)", Json::Fault::kSyntax},
        {"NUL after the value", std::string("{}\0{}", 5), Json::Fault::kSyntax},
        {"NUL in a string", std::string("[\"a\0b\"]", 7), Json::Fault::kSyntax},
        {"control character in a string", "[\"a\nb\"]", Json::Fault::kSyntax},
        {"latin-2 byte", "[\"\xB3\"]", Json::Fault::kEncoding},
        {"overlong slash", "[\"\xC0\xAF\"]", Json::Fault::kEncoding},
        {"lone low surrogate", R"(["\udc00"])", Json::Fault::kEncoding},
        {"lone high surrogate", R"(["\ud800x"])", Json::Fault::kSyntax},
        {"lone surrogate in a key", R"({"\udfff":1})", Json::Fault::kEncoding},
        {"one level too deep", Nested(Json::kDepthLimit + 1), Json::Fault::kTooDeep},
        {"a megabyte of nesting", Nested(512 * 1024), Json::Fault::kTooDeep},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Json::Document document;
        document.SetObject();
        Json::Error error;
        EXPECT_FALSE(Json::Parse(r.text, document, error));
        EXPECT_EQ(error.fault, r.fault) << error.message;
        EXPECT_FALSE(error.message.empty());
        EXPECT_TRUE(document.IsNull()) << "nothing half-read is left";

        std::string inPlace = r.text;
        Json::Error inPlaceError;
        document.SetObject();
        EXPECT_FALSE(Json::ParseInPlace(inPlace, document, inPlaceError));
        EXPECT_EQ(inPlaceError.fault, error.fault) << inPlaceError.message;
        EXPECT_EQ(inPlaceError.offset, error.offset);
        EXPECT_TRUE(document.IsNull());
    }
}

// Read in place, a message's strings are its text's own bytes, unescaped
// where they were.
TEST(Json, ReadsInPlaceWhatItReadsByCopying)
{
    const std::string message = R"({"id":7,"args":["3031",true,-2],"t\u0142":"a\"b\u0000c"})";
    Json::Document copied;
    Json::Error error;
    ASSERT_TRUE(Json::Parse(message, copied, error)) << error.message;

    std::string text = message;
    Json::Document read;
    ASSERT_TRUE(Json::ParseInPlace(text, read, error)) << error.message;
    EXPECT_EQ(Json::Write(read), Json::Write(copied));
    EXPECT_EQ(Json::String(read, "t\xC5\x82"), std::string_view("a\"b\0c", 5));
    const char* hex = (*Json::Member(read, "args"))[0].GetString();
    EXPECT_GE(hex, text.data());
    EXPECT_LT(hex, text.data() + text.size()) << "not copied";

    // A text with no room beyond it is given some before the reader looks
    // past its end (the sanitizer tree sees any load beyond it).
    for (size_t length = 90; length < 110; ++length) {
        std::string tight = R"({"k":")" + std::string(length, 'x') + R"("})";
        tight.shrink_to_fit();
        ASSERT_TRUE(Json::ParseInPlace(tight, read, error)) << error.message;
        EXPECT_EQ(Json::String(read, "k"), std::string(length, 'x'));
    }
}

TEST(Json, NestingUpToTheLimitIsRead)
{
    Json::Document document;
    Json::Error error;
    EXPECT_TRUE(Json::Parse(Nested(Json::kDepthLimit), document, error)) << error.message;
    EXPECT_TRUE(Json::Parse(Nested(3), document, error, 3));
    EXPECT_FALSE(Json::Parse(Nested(4), document, error, 3));
    EXPECT_EQ(error.fault, Json::Fault::kTooDeep);
}

TEST(Json, WritesUtf8EvenFromBytesThatAreNot)
{
    JsonWriter writer;
    writer.StartObject()
        .Member("id", 7)
        .Member("ok", true)
        .Member("text", std::string_view("a\0\"\\\n\xC5\x82", 7))
        .Member("latin2", "\xB3\xF3")
        .Key("none").Null()
        .Key("list").StartArray().Integer(-1).String("x").EndArray()
        .EndObject();
    const std::string text = writer.TakeText();
    EXPECT_EQ(text, "{\"id\":7,\"ok\":true,\"text\":\"a\\u0000\\\"\\\\\\n\xC5\x82\","
                    "\"latin2\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"none\":null,\"list\":[-1,\"x\"]}");

    Json::Document back;
    Json::Error error;
    ASSERT_TRUE(Json::Parse(text, back, error)) << error.message;
    EXPECT_EQ(Json::String(back, "text"), std::string_view("a\0\"\\\n\xC5\x82", 7));
    EXPECT_EQ(Json::Write(back), text) << "a value writes back as it was read";
}

TEST(Json, RawTextIsWrittenAsItIs)
{
    JsonWriter writer;
    writer.StartObject().Member("id", 1).Key("args").Raw(R"(["x",2,{"k":null}])").Key("id2").Raw("7").EndObject();
    EXPECT_EQ(writer.Text(), R"({"id":1,"args":["x",2,{"k":null}],"id2":7})");
}

TEST(Json, AValueWithBadBytesIsWrittenRepaired)
{
    Json::Document document;
    document.SetObject();
    document.AddMember("k\xFF", Json::Value("v\xB3", document.GetAllocator()), document.GetAllocator());
    EXPECT_EQ(Json::Write(document), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}
