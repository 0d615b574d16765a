/*
 * Tests the json module. parse, tryParse and isValid must agree on which texts are valid. Value
 * reads members by ASCII case-insensitive name and items by position. Reads on the wrong kind of
 * value throw Error, and failed conversions throw ConversionError naming the value's path. Numbers
 * too long or too precise are kept as strings. toJson writes either a compact or a HumanReadable
 * layout. Values taken from a document stay readable after the document handle is gone.
 */
#include "platform/json/Json.h"

#include <gtest/gtest.h>

using namespace sabrel::json;
using Kind = Value::Kind;

namespace {

// Gives depth opening brackets followed by as many closing ones; nested(2) is "[[]]".
QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Parses and writes back compactly; parse throws Error on invalid text.
QByteArray compact(const char* text) {
    return parse(text).toJson();
}

} // namespace

// Bytes 0x01 to 0x20 count as blanks only around the value; between tokens a vertical tab is
// refused, and a zero byte is refused anywhere.
TEST(JsonValidity, OneWellFormedValueWithBlanksAround) {
    struct Case {
        const char* name;
        QByteArray text;
        bool valid;
    } cases[] = {
        {"object", "{\"a\":1}", true},
        {"array", "[1,2]", true},
        {"string", "\"abc\"", true},
        {"number", "-12.5e3", true},
        {"true", "true", true},
        {"null", "null", true},
        {"standard blanks around", " \t\r\n{} \r\n", true},
        {"any byte 0x01..0x20 around", QByteArray("\x01\x0b\x1f[]\x0c\x20"), true},
        {"empty", "", false},
        {"only blanks", " \r\n\t", false},
        {"zero byte after the value", QByteArray("{}\0", 3), false},
        {"zero byte before the value", QByteArray("\0{}", 3), false},
        {"zero byte inside a string", QByteArray("[\"a\0\"]", 6), false},
        {"two values", "{} {}", false},
        {"trailing garbage", "[1]x", false},
        {"DEL is no blank", "\x7f[]", false},
        {"no-break space is no blank", "\xc2\xa0[]", false},
        {"vertical tab between tokens",
         "[1,\x0b"
         "2]",
         false},
        {"trailing comma", "[1,]", false},
        {"single quotes", "{'a':1}", false},
        {"unquoted name", "{a:1}", false},
        {"raw control character in a string", "[\"a\tb\"]", false},
        {"invalid UTF-8 in a string", "[\"\xff\"]", false},
        {"lone surrogate escape", "[\"\\ud800\"]", false},
        {"leading zero", "[01]", false},
        {"comment", "[1] // x", false},
        // nlohmann/json refuses numbers beyond the double range.
        {"number beyond the double range", "[1e400]", false},
        {"truncated", "{\"a\":", false},
        {"nesting at the limit", nested(kMaxDepth), true},
        {"nesting beyond the limit", nested(kMaxDepth + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entry points are checked on every case, so isValid and tryParse cannot drift apart.
        EXPECT_EQ(isValid(QByteArrayView(c.text)), c.valid);
        // The kMaxDepth pair shows that depth kMaxDepth is still accepted and one level more is
        // not.
        EXPECT_EQ(tryParse(QByteArrayView(c.text)).has_value(), c.valid);
    }
    // parse reports invalid input by throwing Error, where tryParse returns an empty optional.
    EXPECT_THROW(parse(""), Error);
}

TEST(JsonValidity, QStringIsTakenAsUtf8) {
    // A QString is converted to UTF-8 before parsing: non-ASCII names and text parse, a null
    // QString is invalid like empty text, and a trailing QChar(0) is refused like a zero byte.
    EXPECT_TRUE(isValid(QString::fromUtf8("{\"ชื่อ\":\"ทดสอบ\"}")));
    EXPECT_FALSE(isValid(QString()));
    EXPECT_FALSE(isValid(QStringLiteral("[1]") + QChar(0)));
    EXPECT_EQ(parse(QString::fromUtf8("[\"ทดสอบ\"]")).item(0).toText(), QString::fromUtf8("ทดสอบ"));
}

// A top-level null is treated as an object without members; any other scalar at the top throws
// Error on every member or item read.
TEST(JsonDocument, KindOfTheDocumentFollowsTheTopLevelValue) {
    struct Case {
        const char* text;
        Kind kind;
        bool hasMembers; // member test and member read work
    } cases[] = {
        {"{\"a\":1}", Kind::Object, true}, {"[1]", Kind::Array, true},     {"null", Kind::Object, true},
        {"\"a\"", Kind::String, false},    {"12", Kind::Number, false},    {"true", Kind::True, false},
        {"false", Kind::False, false},     {" null ", Kind::Object, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Value doc = parse(c.text);
        EXPECT_EQ(doc.kind(), c.kind);
        if (c.hasMembers) {
            EXPECT_FALSE(doc.exists("x"));
            EXPECT_TRUE(doc["x"].isNull());
        } else {
            EXPECT_THROW(doc.exists("x"), Error);
            EXPECT_THROW(doc["x"], Error);
            EXPECT_THROW(doc.count(), Error);
            EXPECT_THROW(doc.item(0), Error);
        }
    }
    // The literal null reads as an object without members.
    EXPECT_EQ(parse("null").count(), 0);
    EXPECT_EQ(parse("null").toJson(), "{}");
}

// Name matching folds only ASCII letters and the first matching member wins; all members,
// duplicates included, stay in count, nameAt and item.
TEST(JsonDocument, MembersMatchRegardlessOfAsciiCaseFirstOneCounting) {
    const Value doc =
        parse(R"({"Message":"first","message":"second","result":null,"ÄB":1,"n":{"Inner":[1,2]}})");
    EXPECT_EQ(doc["message"].toText(), "first");
    EXPECT_EQ(doc["MESSAGE"].toText(), "first");
    EXPECT_TRUE(doc.exists("mEsSaGe"));
    // A member holding null exists; a missing one does not, and reads as null without error.
    EXPECT_TRUE(doc.exists("result"));
    EXPECT_TRUE(doc["result"].isNull());
    EXPECT_FALSE(doc.exists("missing"));
    EXPECT_TRUE(doc["missing"].isNull());
    // Only ASCII letters fold.
    EXPECT_TRUE(doc.exists("Äb"));
    EXPECT_FALSE(doc.exists("äB"));
    // Folding applies at every level of a chained read.
    EXPECT_EQ(doc["N"]["inner"].item(1).toInt32(), 2);
    // Duplicates are kept, in order.
    EXPECT_EQ(doc.count(), 5);
    EXPECT_EQ(doc.nameAt(1), "message");
    EXPECT_EQ(doc.item(1).toText(), "second");
}

// Inside a document only arrays answer member reads, as null; strings, numbers, booleans, null and
// missing members throw Error, unlike a top-level null.
TEST(JsonDocument, ReadsOnValuesThatAreNoObjectOrArray) {
    const Value doc = parse(R"({"s":"text","n":5,"t":true,"z":null,"a":[{"x":1}],"o":{}})");
    // An array reads every member as null and holds none.
    EXPECT_TRUE(doc["a"]["x"].isNull());
    EXPECT_FALSE(doc["a"].exists("x"));
    for (const char* name : {"s", "n", "t", "z", "missing"}) {
        SCOPED_TRACE(name);
        const Value v = doc[name];
        EXPECT_THROW(v["x"], Error);
        EXPECT_THROW(v.exists("x"), Error);
        EXPECT_THROW(v.count(), Error);
        EXPECT_THROW(v.item(0), Error);
    }
    try {
        doc["s"]["x"];
        FAIL();
    } catch (const Error& e) {
        // The message gives the kind, the value and the path of the value being read.
        EXPECT_STREQ(e.what(), "Cannot read member \"x\": a string \"text\" (s) is no object or array");
    }
}

// On objects item(i) returns the i-th member's value; an index past the end or negative yields
// null rather than an error.
TEST(JsonDocument, ItemCountAndItemByPosition) {
    const Value doc = parse(R"({"a":[10,20,30],"o":{"x":1,"y":2}})");
    struct Case {
        const char* member;
        qsizetype index;
        const char* json; // item's JSON, "null" for none
    } cases[] = {
        {"a", 0, "10"}, {"a", 2, "30"}, {"a", 3, "null"}, {"a", -1, "null"}, {"o", 1, "2"}, {"o", 2, "null"},
    };
    EXPECT_EQ(doc.count(), 2);
    EXPECT_EQ(doc["a"].count(), 3);
    EXPECT_EQ(doc["o"].count(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + "[" + std::to_string(c.index) + "]");
        EXPECT_EQ(doc[c.member].item(c.index).toJson(), c.json);
    }
    EXPECT_EQ(parse("[]").count(), 0);
}

// inner is assigned after doc leaves scope, so it must keep its part of the parsed data alive by
// itself.
TEST(JsonDocument, ValuesOutliveTheHandlesTheyCameFrom) {
    Value inner;
    {
        const Value doc = parse(R"({"result":{"person":{"person_type_id":"3"}}})");
        inner = doc["result"]["person"];
    }
    EXPECT_EQ(inner["person_type_id"].toInt32(), 3);
}

// emptyDocument counts as an empty object but throws on reading a member by name, while a parsed
// "{}" gives null; both write the same text.
TEST(JsonEmptyDocument, ReadingAMemberByNameIsAnError) {
    const Value empty = emptyDocument();
    EXPECT_EQ(empty.kind(), Kind::Object);
    EXPECT_EQ(empty.count(), 0);
    EXPECT_FALSE(empty.exists("sub"));
    try {
        empty["sub"];
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Member \"sub\" not found");
    }
    // Unlike a parsed document without members.
    EXPECT_TRUE(parse("{}")["sub"].isNull());
    EXPECT_EQ(empty.toJson(), "{}");
    EXPECT_EQ(empty.toJson(Layout::HumanReadable), "{\r\n\t}");
}

// The conversions a booking step needs, for each kind of value it may meet.
TEST(JsonConversion, TableOfValuesAndTargets) {
    const Value doc = parse(R"({"text":"08:00:00","digits":"3","hex":"$1F","letters":"abc","num":42,"neg":-7,
        "zero":0,"dec":1.5,"negdec":-0.25,"big":3000000000,"decText":"2.5","null":null,"t":true,"arr":[],
        "obj":{},"empty":""})");
    enum Outcome { Err = -1 };
    struct Case {
        const char* member;
        const char* text;   // toText, nullptr: error
        int int32;          // toInt32, Err: error
        int greater;        // isGreaterThanZero: 1 / 0, Err: error
        int equalsTime;     // equalsText("08:00:00"): 1 / 0, Err: error
        const char* joined; // joinPart, nullptr: error
    } cases[] = {
        {"text", "08:00:00", Err, Err, 1, "08:00:00"},
        {"digits", "3", 3, 1, 0, "3"},
        {"hex", "$1F", 31, 1, 0, "$1F"},
        {"letters", "abc", Err, Err, 0, "abc"},
        {"empty", "", Err, Err, 0, ""},
        {"decText", "2.5", Err, 1, 0, "2.5"},
        {"num", "42", 42, 1, Err, nullptr},
        {"neg", "-7", -7, 0, Err, nullptr},
        {"zero", "0", 0, 0, Err, nullptr},
        {"dec", "1.5", Err, 1, Err, nullptr},
        {"negdec", "-0.25", Err, 0, Err, nullptr},
        {"big", "3000000000", Err, 1, Err, nullptr},
        {"null", nullptr, Err, 0, 0, nullptr},
        {"missing", nullptr, Err, 0, 0, nullptr},
        {"t", "true", Err, Err, Err, nullptr},
        {"arr", nullptr, Err, Err, Err, nullptr},
        {"obj", nullptr, Err, Err, Err, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const Value v = doc[c.member];
        // A null pointer or Err in a column means the conversion must throw ConversionError.
        if (c.text)
            EXPECT_EQ(v.toText(), QString::fromUtf8(c.text));
        else
            EXPECT_THROW(v.toText(), ConversionError);
        if (c.int32 != Err)
            EXPECT_EQ(v.toInt32(), c.int32);
        else
            EXPECT_THROW(v.toInt32(), ConversionError);
        if (c.greater != Err)
            EXPECT_EQ(v.isGreaterThanZero(), c.greater == 1);
        else
            EXPECT_THROW(v.isGreaterThanZero(), ConversionError);
        if (c.equalsTime != Err)
            EXPECT_EQ(v.equalsText(u"08:00:00"), c.equalsTime == 1);
        else
            EXPECT_THROW(v.equalsText(u"08:00:00"), ConversionError);
        if (c.joined)
            EXPECT_EQ(v.joinPart(), QString::fromUtf8(c.joined));
        else
            EXPECT_THROW(v.joinPart(), ConversionError);
    }
    // Equality is exact: case counts and nothing is trimmed.
    EXPECT_FALSE(parse(R"(["08:00:00 "])").item(0).equalsText(u"08:00:00"));
    EXPECT_FALSE(parse(R"(["ab"])").item(0).equalsText(u"AB"));
}

// Paths join member names with dots and items with [index]; a missing member keeps the spelling
// used in the lookup, as "Result" shows.
TEST(JsonConversion, ErrorsNameTheValueAndWhereItSits) {
    const Value doc = parse(R"({"result":{"person":{"person_type_id":null},"list":[{"time":7}]}})");
    try {
        doc["result"]["person"]["person_type_id"].toInt32();
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "Could not convert null (result.person.person_type_id) into a 32-bit integer");
    }
    try {
        doc["result"]["list"].item(0)["time"].joinPart();
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "Could not convert a number \"7\" (result.list[0].time) into text to join");
    }
    try {
        doc["Result"]["absent"].toText();
        FAIL();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "Could not convert null (Result.absent) into text");
    }
}

// Integers of up to 19 characters, sign included, and decimals of up to four fraction digits stay
// numbers; longer ones or any exponent form become strings holding the original text, and "-0" is
// written as "0".
TEST(JsonNumbers, ShortIntegersAndShortDecimalsStayNumbers) {
    struct Case {
        const char* number;
        const char* written; // compact text of the value inside an array
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"1234567890123456789", "1234567890123456789"},       // 19 characters
        {"-123456789012345678", "-123456789012345678"},       // 19 with the sign
        {"12345678901234567890", "\"12345678901234567890\""}, // 20 characters
        {"-1234567890123456789", "\"-1234567890123456789\""}, // 20 with the sign
        {"123456789012345678901234", "\"123456789012345678901234\""},
        {"1.5", "1.5"},
        {"1.0", "1.0"},
        {"-0.1234", "-0.1234"},
        {"1.12345", "\"1.12345\""},
        {"1e5", "\"1e5\""},
        {"1.5E+2", "\"1.5E+2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const Value v = parse(QByteArray("[") + c.number + "]");
        EXPECT_EQ(v.toJson(), QByteArray("[") + c.written + "]");
        // The first character of the written form tells which kind is expected: a quote means
        // String.
        EXPECT_EQ(v.item(0).kind(), c.written[0] == '"' ? Kind::String : Kind::Number);
    }
    // A number held as text is a text for every reader: it converts, compares and joins as one.
    const Value held = parse("[1.12345]").item(0);
    EXPECT_EQ(held.joinPart(), "1.12345");
    EXPECT_TRUE(held.equalsText(u"1.12345"));
}

TEST(JsonWriter, CompactEscapesAndMemberOrder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {R"({ "b" : 1 , "a" : [ true , false , null ] })", R"({"b":1,"a":[true,false,null]})"},
        {R"({"a":1,"A":2,"a":3})", R"({"a":1,"A":2,"a":3})"},
        {R"(["q\"b\\s\/"])", R"(["q\"b\\s/"])"},
        {R"(["\b\t\n\f\r"])", R"(["\b\t\n\f\r"])"},
        {R"(["\u0001\u001f\u007f"])", "[\"\\u0001\\u001F\x7f\"]"},
        {R"(["\u0000"])", R"(["\u0000"])"},
        {R"(["\u0e01\ud83d\ude00"])", "[\"\xe0\xb8\x81\xf0\x9f\x98\x80\"]"},
        {"[\"\xe0\xb8\x81\"]", "[\"\xe0\xb8\x81\"]"},
        {R"({"\n":{}})", R"({"\n":{}})"},
        {R"("just text")", R"("just text")"},
        {"12", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(compact(c.in), QByteArray(c.out));
    }
}

// Lines end in CRLF and nesting adds one tab; arrays that are member values open on the next line,
// objects open on the member's line, and an empty object puts its closing brace on a new line one
// tab deeper, while an empty array stays "[]".
TEST(JsonWriter, HumanReadableLayoutByteForByte) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"members of the top-level object carry one tab", R"({"a":1,"b":"x"})",
         "{\r\n\t\"a\": 1,\r\n\t\"b\": \"x\"\r\n}"},
        {"a member's array opens on the next line at the member's indentation", R"({"s":"x","a":["p","q"]})",
         "{\r\n\t\"s\": \"x\",\r\n\t\"a\": \r\n\t[\r\n\t\t\"p\",\r\n\t\t\"q\"\r\n\t]\r\n}"},
        {"an object member opens on its member's line", R"({"o":{"k":true},"z":null})",
         "{\r\n\t\"o\": {\r\n\t\t\"k\": true\r\n\t},\r\n\t\"z\": null\r\n}"},
        {"an empty object", "{}", "{\r\n\t}"},
        {"an empty object inside an object", R"({"o":{}})", "{\r\n\t\"o\": {\r\n\t\t}\r\n}"},
        {"an empty array", R"({"a":[]})", "{\r\n\t\"a\": []\r\n}"},
        {"objects as array elements", R"({"a":[{"x":1},{}]})",
         "{\r\n\t\"a\": \r\n\t[\r\n\t\t{\r\n\t\t\t\"x\": 1\r\n\t\t},\r\n\t\t{\r\n\t\t\t}\r\n\t]\r\n}"},
        {"an array inside an array uses the element's own line", R"({"a":[[1,2],[]]})",
         "{\r\n\t\"a\": \r\n\t[\r\n\t\t[\r\n\t\t\t1,\r\n\t\t\t2\r\n\t\t],\r\n\t\t[]\r\n\t]\r\n}"},
        {"a top-level array starts without a line break", "[1,{\"a\":2}]",
         "[\r\n\t1,\r\n\t{\r\n\t\t\"a\": 2\r\n\t}\r\n]"},
        {"a top-level empty array", "[]", "[]"},
        {"strings are written as in the compact layout", R"({"t":"a\tb\"c\u0002"})",
         "{\r\n\t\"t\": \"a\\tb\\\"c\\u0002\"\r\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value doc = parse(c.in);
        const QByteArray readable = doc.toJson(Layout::HumanReadable);
        EXPECT_EQ(readable, QByteArray(c.out));
        // The layout only adds blanks: reading it back gives the same document.
        EXPECT_EQ(parse(QByteArrayView(readable)).toJson(), doc.toJson());
    }
}
