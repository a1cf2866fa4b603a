/*
 * Checks decode_base64 in three ways: on a table of hand-picked texts, on 20000 pseudo-random
 * texts against a slow decoder written here, and on the output of GLib's encoder. The table also
 * runs through the slow decoder, so the reference is held to the same written expectations that
 * the random comparison relies on. Both generators have fixed seeds, so a failing text comes back
 * on the next run.
 */
#include "src/main/decode_base64.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include "common/glib_ptr.h"

namespace {

using vesko::shell::decode_base64;

// The rules spelled out one byte at a time, as the reference for the fast decoder.
std::optional<std::string> reference_decode(const std::string& text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
      continue;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    // Older bits are not masked off: they shift out at the top of the unsigned value, and the low
    // 12 bits are as many as any step needs. For "QR" the values 16 and 17 give acc 1041 with 12
    // bits; 1041 >> 4 is 65, 'A', and the 4 bits left over are not output.
    acc = acc << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Reached at the end of the text and at the first '='. Bits still waiting are dropped, so "Q"
  // with its 6 bits gives an empty string and not an error.
  return out;
}

// GLib's encoder, as an independent source of well-formed text.
std::string encode(const std::string& bytes) {
  vesko::GCharPtr text(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  // Copied into the std::string before the GLib buffer is freed; base64 text holds no NUL, so the
  // copy is whole.
  return text.get();
}

TEST(DecodeBase64, Rules) {
  const struct {
    const char* why;
    std::string text;
    std::optional<std::string> bytes;  // none: "bad base64"
  } rows[] = {
      {"the empty text", "", ""},
      {"whole groups", "QUJD", "ABC"},
      {"a line break between groups", "QUJD\r\nREVG", "ABCDEF"},
      {"tab and space inside a group", "QU\tJ D", "ABC"},
      {"'=' ends the text, whatever follows", "QUI=!!-_\xc3\xa9", "AB"},
      {"'=' alone", "=", ""},
      {"'=' after some groups, then more groups", "QQ==QUJD", "A"},
      {"'=' at the very start hides a bad byte", "=-", ""},
      {"two letters give one byte", "QQ", "A"},
      {"one letter gives none", "Q", ""},
      {"leftover bits are dropped", "QR", "A"},
      {"no '=' needed", "QUJDRA", "ABCD"},
      {"'+' and '/' are 62 and 63", "+/+/", "\xfb\xff\xbf"},
      {"'-' before '='", "QU-I=", std::nullopt},
      {"'_' of the URL alphabet", "QUJ_", std::nullopt},
      {"a vertical tab is no blank", "QUJD\vREVG", std::nullopt},
      {"a form feed is no blank", "QUJD\fREVG", std::nullopt},
      {"a non-ASCII byte", "QUJD\xc3\xa9", std::nullopt},
      {"a NUL", std::string("QU\0D", 4), std::nullopt},
      {"a bad byte after whole groups", "QUJDREVG*", std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = decode_base64(row.text);
    if (row.bytes) {
      ASSERT_TRUE(got.has_value()) << row.why;
      EXPECT_EQ(*got, *row.bytes) << row.why;
    } else {
      ASSERT_FALSE(got.has_value()) << row.why;
      EXPECT_EQ(got.error(), "bad base64") << row.why;
    }
    // Compares two optionals, so a row without bytes passes only when the reference refuses the
    // text as well.
    EXPECT_EQ(reference_decode(row.text), row.bytes) << "reference: " << row.why;
  }
}

TEST(DecodeBase64, RandomTextMatchesTheReference) {
  // Mostly alphabet, with blanks, '=' and bad bytes sprinkled in at varying rates, so that
  // the four-character fast path is entered and left at every alignment.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string blanks = "\t\n\r ";
  const std::string others = "=-_\v\f*\x80\xff.";
  std::mt19937 rng(20261231);
  for (int round = 0; round < 20000; ++round) {
    int length = std::uniform_int_distribution<int>(0, round % 10 == 0 ? 2000 : 40)(rng);
    int blank_rate = std::uniform_int_distribution<int>(0, 30)(rng);
    int other_rate = std::uniform_int_distribution<int>(0, 400)(rng);
    std::string text;
    for (int i = 0; i < length; ++i) {
      int roll = std::uniform_int_distribution<int>(0, 999)(rng);
      // One roll of 0 to 999 picks the kind of character. With other_rate 250 and blank_rate 20,
      // rolls 0 to 24 give an odd character, 25 to 44 a blank and the rest a letter of the
      // alphabet. An other_rate below 10 divides to 0, so some rounds hold no odd character at
      // all.
      if (roll < other_rate / 10)
        text += others[rng() % others.size()];
      else if (roll < other_rate / 10 + blank_rate)
        text += blanks[rng() % blanks.size()];
      else
        text += alphabet[rng() % alphabet.size()];
    }
    auto got = decode_base64(text);
    auto want = reference_decode(text);
    // Both must accept or both refuse; only then is it right to read the two values below.
    ASSERT_EQ(got.has_value(), want.has_value()) << "text: " << text;
    if (want) {
      ASSERT_EQ(*got, *want) << "text: " << text;
    }
  }
}

TEST(DecodeBase64, EncodedBytesComeBackWithLineBreaks) {
  std::mt19937 rng(7);
  // 57 bytes encode to 76 characters, exactly one wrapped line, while 58 and 59 spill into a
  // second line that ends in two and one '='.
  for (size_t size : {0u, 1u, 2u, 3u, 57u, 58u, 59u, 65536u, 2u * 1024 * 1024 + 1}) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::string text = encode(bytes);
    std::string wrapped;
    for (size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    for (const std::string* t : {&text, &wrapped}) {
      auto got = decode_base64(*t);
      ASSERT_TRUE(got.has_value()) << size;
      EXPECT_EQ(*got, bytes) << size;
    }
  }
}

}  // namespace
