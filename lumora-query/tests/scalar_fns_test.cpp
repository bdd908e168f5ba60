// The function dispatcher, the scalar and text functions, indexing, slicing
// and quantifiers: call -> value (compared by debug form, so the variant
// counts) or exact error.

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "value_test_support.h"
#include "values/function_table.h"
#include "values/rand.h"
#include "values/scalar_fns.h"

namespace lumora_query {
namespace {

using namespace testing_values;
using scalar_fns::apply_index;
using scalar_fns::apply_slice;
using scalar_fns::call_builtin;
using K = QueryErrorKind;

// 2021-06-01T10:30:05.25Z
const temporal::ClockSnapshot kClock{18'779, 37'805'250'000'000, 1'622'543'405, 250'000'000};

// One call and its required outcome. An empty error_kind means the call must succeed and give
// expected; a set one means it must fail with that kind and exactly the text in error, and
// expected is then ignored.
struct Case {
  std::string name;
  std::vector<Value> args;
  Value expected;
  std::optional<K> error_kind = std::nullopt;
  std::string error = {};
};

Case ok(std::string name, std::vector<Value> args, Value expected) { return {std::move(name), std::move(args), std::move(expected)}; }
// Value() only fills the expected slot; run() doesn't read it once a kind is set.
Case err(std::string name, std::vector<Value> args, K kind, std::string message) {
  return {std::move(name), std::move(args), Value(), kind, std::move(message)};
}

// Serves failure messages, where a call that went the wrong way must still print. The "error "
// prefix keeps a failure from looking like a value.
std::string describe(const std::expected<Value, QueryError>& r) {
  return r ? r->debug_text() : "error " + r.error().debug_text();
}

// Runs a table through call_builtin under the one fixed clock. A failed ASSERT returns from this
// function only: the rest of the table is skipped, but the calling test goes on.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto got = call_builtin(c.name, c.args, kClock);
    std::string call = c.name + "(";
    for (const Value& a : c.args) call += a.debug_text() + ", ";
    call += ")";
    if (c.error_kind) {
      // Has to be fatal, because got.error() below is undefined when the call succeeded.
      ASSERT_FALSE(got.has_value()) << call << " gave " << describe(got);
      EXPECT_EQ(got.error().kind(), *c.error_kind) << call;
      // payload() is the text without the kind's prefix, so the tables never spell out "type
      // error: " or the like.
      EXPECT_EQ(got.error().payload(), c.error) << call;
    } else {
      ASSERT_TRUE(got.has_value()) << call << " failed: " << got.error().message();
      // The debug form tells Property(Int(1)) from Literal(Int(1)) and from a float, so a right
      // number in the wrong variant still fails.
      EXPECT_EQ(got->debug_text(), c.expected.debug_text()) << call;
    }
  }
}

// Kept in lower case because the unknown-function message quotes the folded name, and the test
// below builds its comparison text from these entries.
const std::vector<std::string> kAllNames = {
    "id", "type", "labels", "keys", "properties", "nodes", "relationships", "length", "exists", "coalesce", "head",
    "last", "tail", "range", "abs", "sign", "ceil", "floor", "round", "sqrt", "rand", "toboolean", "tointeger",
    "tofloat", "tostring", "toupper", "upper", "tolower", "lower", "trim", "ltrim", "rtrim", "split", "replace",
    "reverse", "left", "right", "substring", "size", "date", "time", "localtime", "localdatetime", "datetime",
    "duration", "date.truncate", "time.truncate", "localtime.truncate", "localdatetime.truncate",
    "datetime.truncate", "date.realtime", "date.statement", "date.transaction", "time.realtime", "time.statement",
    "time.transaction", "localtime.realtime", "localtime.statement", "localtime.transaction",
    "localdatetime.realtime", "localdatetime.statement", "localdatetime.transaction", "datetime.realtime",
    "datetime.statement", "datetime.transaction", "datetime.fromepoch", "datetime.fromepochmillis",
    "duration.between", "duration.inmonths", "duration.indays", "duration.inseconds"};

// Calls every listed name with no arguments. Success and argument errors both count as dispatched:
// head() gives null and range() complains about its arity. Only the unknown-function message for
// that name is a failure.
TEST(Dispatcher, EveryNameDispatchesInAnyCaseAndNothingElseDoes) {
  // Guards the list itself, since an entry dropped by accident would otherwise just go untested.
  ASSERT_EQ(kAllNames.size(), 71u);
  for (const std::string& name : kAllNames) {
    std::string upper = name;
    // std::toupper is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelled : {name, upper}) {
      const auto r = call_builtin(spelled, {}, kClock);
      if (!r) {
        // Compares with name rather than spelled: the message holds the lower-case form even when
        // the call was made in upper case.
        EXPECT_NE(r.error().payload(), "unknown function: " + name) << spelled;
      }
    }
  }
  // Near misses must stay unknown. toUpperX merely extends a real name, count is an aggregate and
  // not callable here, and startNode is reported as startnode.
  run({
      err("count", {I(1)}, K::Semantic, "unknown function: count"),
      err("startNode", {}, K::Semantic, "unknown function: startnode"),
      err("Foo", {}, K::Semantic, "unknown function: foo"),
      err("", {}, K::Semantic, "unknown function: "),
      err("toUpperX", {}, K::Semantic, "unknown function: toupperx"),
  });
}

TEST(Dispatcher, CheckerAndDispatcherShareOneTable) {
  // The checker's arity entry and the dispatcher's route come from one row.
  const FunctionSignature* signature = find_function("ToUpper");
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(signature->builtin, Builtin::ToUpper);
  // An alias leads to the same Builtin, which fits the text cases below where errors from upper()
  // name toUpper().
  EXPECT_EQ(find_function("upper")->builtin, Builtin::ToUpper);
  // A row need not lead to a builtin: collect, an aggregate, is found in the table but carries
  // None.
  EXPECT_EQ(find_function("collect")->builtin, Builtin::None);
}

TEST(Functions, EntitiesListsAndCoalesce) {
  Node n = node(7);
  // Out of alphabetical order on purpose: labels() must return B, A as given, whereas keys() must
  // return l, x although x is listed first below.
  n.labels = {"B", "A"};
  // The stored list in l must come out of properties() as a list value holding Property(Int(2)),
  // as the expected L({I(2)}) shows.
  n.props = {{"x", PropertyValue(std::int64_t{1})}, {"l", PropertyValue(lumora_graph::PropertyList{PropertyValue(std::int64_t{2})})}};
  Edge e = edge(9);
  e.label = "KNOWS";
  // Two nodes joined by one edge. length() counts edges, so this path gives 1 and an empty path
  // gives 0.
  const Value path(Path{n, e, node(8)});
  // For several functions a missing argument acts like null: head() and id() give null instead of
  // an arity error, and exists() gives false. exists(0) is true because only null counts as
  // absent. The results of exists() are literals, unlike the stored-property form of most other
  // results here.
  run({
      ok("id", {Value(n)}, I(7)),
      ok("ID", {Value(e)}, I(9)),
      err("id", {I(1)}, K::Type, "id() expects a node or relationship, got Property(Int(1))"),
      ok("type", {Value(e)}, S("KNOWS")),
      ok("labels", {Value(n)}, L({S("B"), S("A")})),
      ok("keys", {Value(n)}, L({S("l"), S("x")})),
      ok("keys", {M({{"b", I(1)}, {"a", I(2)}})}, L({S("a"), S("b")})),
      ok("properties", {Value(n)}, M({{"l", L({I(2)})}, {"x", I(1)}})),
      err("properties", {L({})}, K::Type, "properties() expects a node, relationship, or map, got List([])"),
      ok("nodes", {path}, L({Value(n), Value(node(8))})),
      ok("relationships", {path}, L({Value(e)})),
      ok("length", {path}, I(1)),
      ok("length", {Value(Path{})}, I(0)),
      err("length", {I(1)}, K::Type, "length() expects a path, got Property(Int(1))"),
      ok("head", {}, Nul()),
      ok("id", {}, Nul()),
      ok("exists", {}, LitB(false)),
      ok("exists", {Nul()}, LitB(false)),
      ok("exists", {I(0)}, LitB(true)),
      ok("COALESCE", {Nul(), I(1)}, I(1)),
      ok("coalesce", {}, Nul()),
      ok("coalesce", {Nul()}, Nul()),
      ok("head", {L({})}, Nul()),
      ok("last", {L({I(1), I(2)})}, I(2)),
      ok("tail", {L({})}, L({})),
      ok("tail", {L({I(1)})}, L({})),
      err("head", {S("a")}, K::Type, "head() expects a list, got Property(String(\"a\"))"),
  });
}

// Both ends are inclusive and the step defaults to 1 even when start is above end, so range(5, 1)
// is empty and counting down needs a negative step. With 0, 10 and 3 the list ends at 9, as 12
// would pass the end.
TEST(Functions, RangeStepsAndLimits) {
  // The value count can't be held in 64 bits at the extremes: 0 to INT64_MAX is 2^63 values, one
  // more than a signed integer holds, and INT64_MAX down to INT64_MIN is 2^64, one more than an
  // unsigned one holds. The messages must show these counts exactly, and the cap must apply before
  // a list is built.
  run({
      ok("range", {I(1), I(5)}, L({I(1), I(2), I(3), I(4), I(5)})),
      ok("range", {I(5), I(1)}, L({})),
      ok("range", {I(5), I(1), I(-2)}, L({I(5), I(3), I(1)})),
      ok("range", {I(0), I(10), I(3)}, L({I(0), I(3), I(6), I(9)})),
      ok("range", {LitI(2), LitI(2)}, L({I(2)})),
      err("range", {I(1), I(5), I(0)}, K::Type, "range()'s step can't be 0"),
      err("range", {I(1)}, K::Semantic, "range() requires at least 2 arguments"),
      err("range", {}, K::Semantic, "range() requires at least 2 arguments"),
      err("range", {F(1.0), I(5)}, K::Type, "range()'s start must be an integer, got Property(Float(1.0))"),
      err("range", {I(1), Nul()}, K::Type, "range()'s end must be an integer, got Null"),
      // No overflow at the 64-bit ends: the list stops at the last value that fits.
      ok("range", {I(INT64_MAX - 1), I(INT64_MAX), I(5)}, L({I(INT64_MAX - 1)})),
      ok("range", {I(INT64_MIN), I(INT64_MIN + 3), I(2)}, L({I(INT64_MIN), I(INT64_MIN + 2)})),
      err("range", {I(0), I(INT64_MAX)}, K::ResourceLimit,
          "range() would produce 9223372036854775808 values, more than 10000000"),
      err("range", {I(INT64_MAX), I(INT64_MIN), I(-1)}, K::ResourceLimit,
          "range() would produce 18446744073709551616 values, more than 10000000"),
      err("range", {I(1), I(10'000'001)}, K::ResourceLimit,
          "range() would produce 10000001 values, more than 10000000"),
  });
  // The cap itself is allowed: exactly 10,000,000 values pass, while the table's 10,000,001 fail.
  // Checking only the size avoids building debug text for millions of values.
  const auto big = call_builtin("range", std::vector<Value>{I(1), I(10'000'000)}, kClock);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->get_if<ValueList>()->size(), 10'000'000u);
}

TEST(Functions, Numbers) {
  // abs(INT64_MIN) is an error because 2^63 has no signed 64-bit form. sign() gives an integer
  // even for floats, and 0 for NaN and -0.0, which are neither above nor below zero. round() takes
  // halves away from zero, so -2.5 becomes -3.0, and ceil() of an integer gives a float.
  run({
      ok("abs", {I(-3)}, I(3)),
      ok("abs", {LitF(-2.5)}, F(2.5)),
      err("abs", {I(INT64_MIN)}, K::Type, "integer arithmetic overflow"),
      err("abs", {S("x")}, K::Type, "abs() expects a number, got Property(String(\"x\"))"),
      ok("abs", {}, Nul()),
      ok("sign", {F(-2.5)}, I(-1)),
      ok("sign", {F(0.0)}, I(0)),
      ok("sign", {F(-0.0)}, I(0)),
      ok("sign", {F(NAN)}, I(0)),
      ok("sign", {I(7)}, I(1)),
      ok("round", {F(2.5)}, F(3.0)),
      ok("round", {F(-2.5)}, F(-3.0)),
      ok("ceil", {I(1)}, F(1.0)),
      ok("floor", {F(-1.5)}, F(-2.0)),
      err("sqrt", {LitB(true)}, K::Type, "sqrt() expects a number, got Literal(Bool(true))"),
  });
  // The root of a negative number is a NaN value, not an error or null. It needs isnan because NaN
  // never compares equal, even to itself.
  const auto root = call_builtin("sqrt", std::vector<Value>{I(-1)}, kClock);
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(std::isnan(*root->stored()->get_if<double>()));
}

// Text that can't be read as the target type gives null, while a value of an unsupported type is
// an error. Booleans differ by function: toInteger(true) is null, but toFloat(true) fails.
TEST(Functions, Conversions) {
  // Surrounding whitespace is dropped first, including the no-break space U+00A0. toInteger() also
  // reads decimal and exponent text and cuts toward zero, so "-4.7" gives -4 and "1e3" gives 1000.
  // "9223372036854775808" is 2^63, one past the largest integer, hence null, whereas
  // toFloat("1e400") overflows to infinity. toString() writes floats without an exponent and drops
  // a zero fraction, and 14 months in a duration print as P1Y2M.
  run({
      ok("toBoolean", {S(" TRUE ")}, LitB(true)),
      ok("toBoolean", {S("\u00a0false\n")}, LitB(false)),
      ok("toBoolean", {S("yes")}, Nul()),
      ok("toBoolean", {B(false)}, LitB(false)),
      err("toBoolean", {I(1)}, K::Type, "toBoolean() cannot convert Property(Int(1)) to a boolean"),
      ok("toInteger", {S(" 42 ")}, I(42)),
      ok("toInteger", {S("4.7")}, I(4)),
      ok("toInteger", {S("-4.7")}, I(-4)),
      ok("toInteger", {S("1e3")}, I(1000)),
      ok("toInteger", {S("+7")}, I(7)),
      ok("toInteger", {S("-9223372036854775808")}, I(INT64_MIN)),
      ok("toInteger", {S("abc")}, Nul()),
      ok("toInteger", {S("+")}, Nul()),
      ok("toInteger", {S("+-1")}, Nul()),
      ok("toInteger", {S("")}, Nul()),
      ok("toInteger", {B(true)}, Nul()),
      ok("toInteger", {F(-3.9)}, I(-3)),
      // Out of range and NaN are null, never a clamped number.
      ok("toInteger", {S("9223372036854775808")}, Nul()),
      ok("toInteger", {F(1e19)}, Nul()),
      ok("toInteger", {F(NAN)}, Nul()),
      ok("toInteger", {S("nan")}, Nul()),
      ok("toInteger", {S("-inf")}, Nul()),
      err("toInteger", {L({})}, K::Type, "toInteger() cannot convert List([]) to an integer"),
      ok("toFloat", {S("1.5")}, F(1.5)),
      ok("toFloat", {S(" -.5e1 ")}, F(-5.0)),
      ok("toFloat", {S("Infinity")}, F(INFINITY)),
      ok("toFloat", {S("1e400")}, F(INFINITY)),
      ok("toFloat", {I(3)}, F(3.0)),
      ok("toFloat", {S("x")}, Nul()),
      ok("toFloat", {S("0x10")}, Nul()),
      err("toFloat", {B(true)}, K::Type, "toFloat() cannot convert Property(Bool(true)) to a float"),
      ok("toString", {F(1.0)}, S("1")),
      ok("toString", {F(2.5)}, S("2.5")),
      ok("toString", {F(0.1)}, S("0.1")),
      ok("toString", {F(1e20)}, S("100000000000000000000")),
      ok("toString", {F(1e-7)}, S("0.0000001")),
      ok("toString", {F(NAN)}, S("NaN")),
      ok("toString", {F(-INFINITY)}, S("-inf")),
      ok("toString", {I(-3)}, S("-3")),
      ok("toString", {LitB(false)}, S("false")),
      ok("toString", {Stored(PropertyValue(Date{18'779}))}, S("2021-06-01")),
      ok("toString", {Dur(14, 2, 3)}, S("P1Y2M2DT3S")),
      ok("toString", {}, Nul()),
      err("toString", {L({I(1)})}, K::Type, "toString() cannot convert List([Property(Int(1))]) to a string"),
  });
}

// Positions and lengths count characters, not bytes: "héllo" has size 5 although é takes two bytes
// in UTF-8. Case mapping is full Unicode, so ß grows into SS and Σ becomes ς at the end of a word
// but σ elsewhere.
TEST(Functions, Texts) {
  // replace() scans left to right without overlap, so "aaa" with "aa" to "b" gives "ba", and an
  // empty search text matches at every boundary. split() of an empty text gives one empty piece,
  // or none when the delimiter is empty too. substring() raises a negative start to 0 before
  // applying the length: INT64_MIN with length 2 still gives "he". A null text gives null, but a
  // null count, start or length is an error.
  run({
      ok("upper", {S("straße")}, S("STRASSE")),
      ok("toLower", {S("ΟΔΟΣ")}, S("οδος")),
      ok("lower", {S("ΣΑΣ")}, S("σας")),
      err("toUpper", {I(1)}, K::Type, "toUpper() expects a string, got Property(Int(1))"),
      err("upper", {I(1)}, K::Type, "toUpper() expects a string, got Property(Int(1))"),
      err("lower", {I(1)}, K::Type, "toLower() expects a string, got Property(Int(1))"),
      ok("trim", {S("\u2003 a b\t\n")}, S("a b")),
      ok("ltrim", {S("  a ")}, S("a ")),
      ok("rtrim", {S("  a ")}, S("  a")),
      ok("ltrim", {S("   ")}, S("")),
      err("rtrim", {I(1)}, K::Type, "rtrim() expects a string, got Property(Int(1))"),
      ok("split", {S("a,,b"), S(",")}, L({S("a"), S(""), S("b")})),
      ok("split", {S("aé"), S("")}, L({S("a"), S("é")})),
      ok("split", {S(""), S(",")}, L({S("")})),
      ok("split", {S(""), S("")}, L({})),
      ok("split", {S(",a,"), S(",")}, L({S(""), S("a"), S("")})),
      ok("split", {Nul(), S(",")}, Nul()),
      ok("split", {S("a"), Nul()}, Nul()),
      err("split", {S("a")}, K::Type, "split()'s second argument must be a string"),
      err("split", {I(1), S(",")}, K::Type, "split()'s first argument must be a string"),
      ok("replace", {S("aaa"), S("a"), S("b")}, S("bbb")),
      ok("replace", {S("aaa"), S("aa"), S("b")}, S("ba")),
      ok("replace", {S("ab"), S(""), S("-")}, S("-a-b-")),
      ok("replace", {S("a"), Nul(), S("-")}, Nul()),
      err("replace", {S("a"), S("b")}, K::Semantic, "replace() requires 3 arguments"),
      err("replace", {}, K::Semantic, "replace() requires 3 arguments"),
      err("replace", {I(1), S("a"), S("b")}, K::Type, "replace()'s original must be a string, got Property(Int(1))"),
      err("replace", {S("a"), S("a"), I(2)}, K::Type,
          "replace()'s replacement must be a string, got Property(Int(2))"),
      ok("reverse", {S("abé")}, S("éba")),
      ok("reverse", {L({I(1), I(2)})}, L({I(2), I(1)})),
      err("reverse", {I(1)}, K::Type, "reverse() expects a string or list, got Property(Int(1))"),
      ok("left", {S("hello"), I(2)}, S("he")),
      ok("right", {S("hello"), I(10)}, S("hello")),
      ok("right", {S("héllo"), I(4)}, S("éllo")),
      ok("left", {S("hello"), I(-1)}, S("")),
      ok("left", {Nul(), I(1)}, Nul()),
      err("left", {S("hello"), Nul()}, K::Type, "left()'s second argument must be an integer"),
      err("right", {}, K::Type, "right()'s first argument must be a string"),
      ok("substring", {S("hello"), I(1), I(3)}, S("ell")),
      ok("substring", {S("héllo"), I(1), I(2)}, S("él")),
      ok("substring", {S("hello"), I(-2)}, S("hello")),
      ok("substring", {S("hello"), I(10)}, S("")),
      ok("substring", {S("hello"), I(1), I(-5)}, S("")),
      // Extreme start and length neither overflow nor wrap.
      ok("substring", {S("hello"), I(2), I(INT64_MAX)}, S("llo")),
      ok("substring", {S("hello"), I(INT64_MAX), I(INT64_MAX)}, S("")),
      ok("substring", {S("hello"), I(INT64_MIN), I(2)}, S("he")),
      err("substring", {S("hello")}, K::Type, "substring()'s start must be an integer"),
      err("substring", {S("hello"), I(1), Nul()}, K::Type, "substring()'s length must be an integer"),
      err("substring", {}, K::Type, "substring()'s first argument must be a string"),
      ok("size", {S("héllo")}, I(5)),
      ok("size", {L({})}, I(0)),
      ok("size", {}, Nul()),
      err("size", {Value(Path{})}, K::Type, "size() expects a list or string, got Path([])"),
  });
}

// The statement, transaction and realtime forms of date() all read the passed snapshot, so the
// results are exact. Without a zone argument they use UTC.
TEST(Functions, ClockAndEpoch) {
  // At +14:00 the snapshot's 37,805 seconds of day become 88,205, past 86,400, so the date moves
  // to day 18,780. Local forms shift their clock reading by the offset; datetime keeps the instant
  // and only attaches the zone. Epoch milliseconds round down, so -1 becomes second -1 plus
  // 999,000,000 ns. The nanosecond 4,294,967,296 is 2^32, which would turn into 0 if it were
  // narrowed to 32 bits before the range check.
  run({
      ok("date.statement", {}, Stored(PropertyValue(Date{18'779}))),
      ok("DATE.REALTIME", {}, Stored(PropertyValue(Date{18'779}))),
      ok("date.transaction", {}, Stored(PropertyValue(Date{18'779}))),
      ok("date.realtime", {Nul()}, Nul()),
      ok("localtime.statement", {}, Stored(PropertyValue(LocalTime{37'805'250'000'000}))),
      ok("time.statement", {}, Stored(PropertyValue(Time{37'805'250'000'000, 0}))),
      ok("localdatetime.statement", {}, Stored(PropertyValue(LocalDateTime{1'622'543'405, 250'000'000}))),
      ok("datetime.statement", {}, Stored(PropertyValue(DateTime{1'622'543'405, 250'000'000, ZoneOffset{0}}))),
      // A zone argument is honoured: 10:30Z is 19:30 the same day in Tokyo, 23:30 at +13:00.
      ok("date.statement", {S("+14:00")}, Stored(PropertyValue(Date{18'780}))),
      ok("time.statement", {S("+09:00")}, Stored(PropertyValue(Time{70'205'250'000'000, 32'400}))),
      ok("localtime.statement", {S("Asia/Tokyo")}, Stored(PropertyValue(LocalTime{70'205'250'000'000}))),
      ok("localdatetime.realtime", {S("-10:00")},
         Stored(PropertyValue(LocalDateTime{1'622'543'405 - 36'000, 250'000'000}))),
      ok("datetime.statement", {S("Europe/Paris")},
         Stored(PropertyValue(DateTime{1'622'543'405, 250'000'000, ZoneNamed{"Europe/Paris"}}))),
      err("date.statement", {S("Mars/Base")}, K::Type,
          "'timezone': 'Mars/Base' isn't a valid UTC offset or a recognized IANA zone name"),
      ok("datetime.fromepochmillis", {I(1500)}, Stored(PropertyValue(DateTime{1, 500'000'000, ZoneOffset{0}}))),
      ok("datetime.fromepochmillis", {I(-1)}, Stored(PropertyValue(DateTime{-1, 999'000'000, ZoneOffset{0}}))),
      ok("datetime.fromEpoch", {I(5), I(7)}, Stored(PropertyValue(DateTime{5, 7, ZoneOffset{0}}))),
      err("datetime.fromepoch", {I(1)}, K::Type, "datetime.fromepoch() expects an integer argument, got None"),
      err("datetime.fromepoch", {I(1), I(1'000'000'000)}, K::Type,
          "datetime.fromepoch() expects nanoseconds between 0 and 999999999, got 1000000000"),
      err("datetime.fromepoch", {I(1), I(-1)}, K::Type,
          "datetime.fromepoch() expects nanoseconds between 0 and 999999999, got -1"),
      err("datetime.fromepoch", {I(1), I(4'294'967'296)}, K::Type,
          "datetime.fromepoch() expects nanoseconds between 0 and 999999999, got 4294967296"),
  });
}

TEST(Functions, RandIsInUnitIntervalAndVaries) {
  std::set<double> seen;
  for (int i = 0; i < 100; ++i) {
    // The surplus argument is accepted and has no bearing on the range of the result.
    const auto r = call_builtin("rand", std::vector<Value>{I(1)}, kClock);
    ASSERT_TRUE(r.has_value());
    const double v = *r->stored()->get_if<double>();
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
    seen.insert(v);
  }
  // The set merges equal values, so 100 entries mean no draw repeated; a generator stuck on one
  // value would leave a single entry.
  EXPECT_EQ(seen.size(), 100u);
  // Other threads draw from their own keys without disturbing this one.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        const double v = rand_f64();
        EXPECT_TRUE(v >= 0.0 && v < 1.0);
      }
    });
  }
  // Every thread must be joined before the vector is destroyed, as destroying a joinable
  // std::thread ends the program.
  for (auto& t : threads) t.join();
}

// The message is passed as an integer whose lowest byte comes first, so 0x0706050403020100 stands
// for the bytes 00 to 07 in that order.
TEST(Functions, SipHash13KnownAnswer) {
  // Zero keys, message bytes 00..07: the value CPython's SipHash-1-3 gives
  // for those bytes with hash randomisation off.
  EXPECT_EQ(siphash13_u64(0, 0, 0x0706050403020100ULL), 0xead411e67ebe2eeaULL);
  EXPECT_EQ(siphash13_u64(0, 0, 5), 0xdb30eb0519197f1cULL);
}

TEST(IndexAndSlice, Table) {
  const Value list = L({I(1), I(2), I(3)});
  // expected holds either the value's debug text or "error: " plus the payload, so one string
  // comparison covers both outcomes.
  struct IndexCase {
    Value container, index;
    std::string expected;
  };
  Node n = node(1);
  n.props = {{"k", PropertyValue(std::int64_t{5})}};
  // A negative index counts from the end: with three items -1 is the last, and -4 falls before the
  // first and gives null. INT64_MIN is included because negating it would overflow. A missing key
  // or a null on either side gives null, while an index of the wrong type is an error.
  const std::vector<IndexCase> index_cases = {
      {list, I(-1), "Property(Int(3))"},
      {list, I(3), "Null"},
      {list, I(-4), "Null"},
      {list, I(INT64_MIN), "Null"},
      {list, LitI(0), "Property(Int(1))"},
      {list, S("a"), "error: a list index must be an integer, got Property(String(\"a\"))"},
      {M({{"a", I(1)}}), S("b"), "Null"},
      {M({{"a", I(1)}}), LitS("a"), "Property(Int(1))"},
      {M({{"a", I(1)}}), I(0), "error: a map index must be a string, got Property(Int(0))"},
      {Value(n), S("k"), "Property(Int(5))"},
      {Value(n), I(1), "error: a property index must be a string, got Property(Int(1))"},
      {Nul(), I(1), "Null"},
      {list, Nul(), "Null"},
      {LitI(1), I(0), "error: [] indexing needs a list or map, got Literal(Int(1))"},
  };
  for (const auto& c : index_cases) {
    const auto r = apply_index(c.container, c.index);
    EXPECT_EQ(r ? r->debug_text() : "error: " + r.error().payload(), c.expected)
        << c.container.debug_text() << "[" << c.index.debug_text() << "]";
  }
  struct SliceCase {
    // An absent bound and a null bound differ: nullopt leaves that side open, but a null Value
    // makes the whole result null.
    std::optional<Value> from, to;
    std::string expected;
  };
  // The end is exclusive and negative bounds count from the end, so to = -1 becomes 2 and keeps
  // the first two items. Bounds beyond the list are clamped, and a start past the end gives an
  // empty list. A bound of the wrong type is reported even when the other is null.
  const std::vector<SliceCase> slice_cases = {
      {I(1), std::nullopt, "List([Property(Int(2)), Property(Int(3))])"},
      {I(-2), std::nullopt, "List([Property(Int(2)), Property(Int(3))])"},
      {I(2), I(1), "List([])"},
      {std::nullopt, Nul(), "Null"},
      {Nul(), S("x"), "error: a slice bound must be an integer, got Property(String(\"x\"))"},
      {I(INT64_MIN), I(INT64_MAX), "List([Property(Int(1)), Property(Int(2)), Property(Int(3))])"},
      {std::nullopt, I(-1), "List([Property(Int(1)), Property(Int(2))])"},
  };
  for (const auto& c : slice_cases) {
    // Absence travels as a null pointer, which keeps it distinct from a pointer to a null Value.
    const auto r = apply_slice(list, c.from ? &*c.from : nullptr, c.to ? &*c.to : nullptr);
    EXPECT_EQ(r ? r->debug_text() : "error: " + r.error().payload(), c.expected);
  }
  const auto not_list = apply_slice(S("ab"), nullptr, nullptr);
  ASSERT_FALSE(not_list.has_value());
  EXPECT_EQ(not_list.error().payload(), "[..] slicing needs a list, got Property(String(\"ab\"))");
  // A null container gives null even with both bounds open, whereas a string is refused above.
  EXPECT_EQ(apply_slice(Nul(), nullptr, nullptr)->debug_text(), "Null");
}

// Quantifiers follow three-valued logic, with nullopt as the answer of a predicate that came out
// unknown.
TEST(Quantifiers, Table) {
  using QK = ast::QuantifierKind;
  const std::optional<bool> T = true, F_ = false, N = std::nullopt;
  struct QCase {
    QK kind;
    std::vector<std::optional<bool>> answers;
    std::optional<bool> expected;
  };
  // A deciding answer wins over unknowns wherever it stands: one false settles All, one true
  // settles Any and None, and two trues settle Single. Otherwise an unknown leaves the result
  // unknown; Single with {T, N} can't be settled because N might be a second true. Over no
  // answers, All and None are true and Any is false.
  const std::vector<QCase> cases = {
      {QK::All, {}, T},        {QK::All, {T, N}, N},      {QK::All, {N, F_}, F_},
      {QK::Any, {}, F_},       {QK::Any, {N, T}, T},      {QK::Any, {F_, N}, N},
      {QK::None, {}, T},       {QK::None, {N, T}, F_},    {QK::None, {F_, N}, N},
      {QK::Single, {T, N}, N}, {QK::Single, {T, T, N}, F_}, {QK::Single, {F_, T}, T},
      {QK::Single, {F_}, F_},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scalar_fns::eval_quantifier(c.kind, c.answers), c.expected) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace lumora_query
