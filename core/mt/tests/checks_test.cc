/*
 * Table-driven unit tests of passthrough, clean_output and validate from checks.h. Each table
 * lists inputs with their expected result, and the failure message shows the inputs. The tables
 * pin down edge cases: which texts are copied without translation, which wrappings around a model
 * answer are removed, the length bounds between source and answer, and which tokens of the source
 * must come back unchanged.
 */
#include "core/mt/checks.h"

#include <gtest/gtest.h>

#include <string>

namespace velloran_core::mt {
namespace {

// Blank, numeric and symbol-only texts, emoji, a single lowercase URL or www address and a whole
// email address are copied; any letter run outside such a token, as in "12a34" or an uppercase
// scheme, needs translating.
TEST(Passthrough, CopiesTextsWithoutWordsToTranslate) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"", true},
      {" \t\n\u00A0\u3000", true},
      {"42", true},
      {"12,5 %", true},
      {"\U0001F600\U0001F389", true},
      {"— 3.14 / 2 —", true},
      {"12a34", false},
      {"https://example.com/a?b=c", true},
      {"  http://example.com  ", true},
      {"www.example.com", true},
      {"see https://example.com", false},
      {"HTTPS://example.com", false},
      {"user@example", false},
      {"@handle.name", false},
      {"first.last@example.com", true},
      {"a@b.c", true},
      {"Hello", false},
      {"Привет", false},
      {"你好", false},
      {"Hello world", false},
  };
  // The text is quoted in the message so that blank cases stay visible.
  for (const Case& c : cases) EXPECT_EQ(passthrough(c.text), c.expected) << "'" << c.text << "'";
}

// clean_output drops a leading empty thought channel, leading ASCII rule lines and doubled outer
// quotes, then trims; a rule line with nothing after it, or with text on the same line, stays.
TEST(CleanOutput, RemovesModelWrappings) {
  struct Case {
    std::string source;
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"Hello.", "<|channel>thought\n<channel|>\n\n  Hallo.", "Hallo."},
      {"Hello.", "  <|channel>thought\n<channel|>Hallo.  \n", "Hallo."},
      {"Hello.", "---\nHallo.", "Hallo."},
      {"Hello.", "---\n***\n \n  Hallo.\nZweite Zeile", "Hallo.\nZweite Zeile"},
      {"Hello.", "---", "---"},
      {"Hello.", "--- Hallo.\nmore", "--- Hallo.\nmore"},
      // Only ASCII punctuation makes a rule line: dashes of other kinds and
      // blanks between the stars keep the line.
      {"Hello.", "\u2014\u2014\u2014\nHallo.", "\u2014\u2014\u2014\nHallo."},
      {"Hello.", "* * *\nHallo.", "* * *\nHallo."},
      // The source opens with a rule of its own, so the answer's stays.
      {"---\nHello.", "---\nHallo.", "---\nHallo."},
      {"***\r\nHello.", "***\nHallo.", "***\nHallo."},
      {"Hello.", "\"\"Hallo.\"\"", "Hallo."},
      {"Hello.", "\" Hallo \"welt\" \"", "Hallo \"welt\""},
      {"\"Hello.\"", "\"Hallo.\"", "\"Hallo.\""},
      {"Say \"hi\"", "\"Sag hallo\"", "\"Sag hallo\""},
      {"Hello.", "  Hallo.\n\n", "Hallo."},
  };
  // Each case also shows that the outer quotes are kept when the source has quotes of its own.
  for (const Case& c : cases) {
    EXPECT_EQ(clean_output(c.source, c.answer), c.expected)
        << "source '" << c.source << "' answer '" << c.answer << "'";
  }
}

// For a 10-character source the answer may have 2 to 144 characters; for 100 it needs at least 13;
// for an empty source 1 to 72.
TEST(Validate, LengthBounds) {
  struct Case {
    std::size_t source_chars;
    std::size_t answer_chars;
    bool expected;
  };
  const Case cases[] = {
      {10, 1, false},  {10, 2, true}, {10, 144, true}, {10, 145, false}, {100, 12, false},
      {100, 13, true}, {0, 1, true},  {0, 72, true},   {0, 73, false},
  };
  for (const Case& c : cases) {
    // ASCII fill, so the byte and character counts agree.
    const std::string source(c.source_chars, 's');
    const std::string answer(c.answer_chars, 'a');
    EXPECT_EQ(validate(source, answer), c.expected) << c.source_chars << " vs " << c.answer_chars;
  }
}

TEST(Validate, CountsCharactersNotBytes) {
  // 10 two-byte letters against an answer of 2 characters (and 4 bytes).
  EXPECT_TRUE(validate("éééééééééé", "ßß"));
  // One character is below the minimum of two for a 10-letter source, even though it takes two
  // bytes.
  EXPECT_FALSE(validate("éééééééééé", "ß"));
  // A blank-only answer fails, even one with ideographic space.
  EXPECT_FALSE(validate("Hello.", " \t\u3000\n"));
}

// Scheme URLs without their trailing punctuation, email addresses and brace placeholders must
// reappear exactly; www and @handle tokens, user@host and unmatched braces may be dropped, and a
// repeated placeholder needs to appear only once.
TEST(Validate, ProtectedTokensMustSurvive) {
  struct Case {
    std::string source;
    std::string answer;
    bool expected;
  };
  const Case cases[] = {
      {"Read https://example.com/docs.", "Lies https://example.com/docs jetzt", true},
      {"Read https://example.com/docs.", "Lies https://example.com/dok jetzt", false},
      {"See (https://example.com/a)!", "Siehe (https://example.com/a)", true},
      {"Write to anna@example.com, please", "Schreib an anna@example.com bitte", true},
      {"Write to anna@example.com, please", "Schreib an Anna@example.com bitte", false},
      {"Visit www.example.com today", "Besuche heute die Seite", true},
      {"Follow @someone.here now", "Folge jetzt", true},
      {"Ask user@host now", "Frag jetzt", true},
      {"Mail a@b.c! now", "Mail jetzt", false},
      {"Hello {name}, welcome", "Hallo {name}, willkommen", true},
      {"Hello {name}, welcome", "Hallo {Name}, willkommen", false},
      {"Hello {name}, welcome", "Hallo {nombre}, willkommen", false},
      {"Total {a {b} and {c d}", "Summe {a {b} und {c d}", true},
      {"Total {a {b} and {c d}", "Summe {b} und {c d}", false},
      {"An unmatched { brace here", "Eine offene Klammer hier", true},
      {"Twice {x} and {x} again", "Zweimal {x} und nochmal", true},
      {"Closing } before {open}", "Schliessend vor {open}", true},
  };
  // Both texts are printed so that a failing pair can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(validate(c.source, c.answer), c.expected) << c.source << " -> " << c.answer;
  }
}

}  // namespace
}  // namespace velloran_core::mt
