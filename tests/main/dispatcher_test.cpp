/*
 * Checks that has_command accepts the listed command names and refuses near misses of them that
 * differ in case, length, a trailing blank or an embedded NUL.
 */
#include "src/main/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vesko::shell::has_command;

TEST(DispatcherNames, MatchOnlyWholeExactNames) {
  const struct {
    const char* why;
    std::string name;
    bool known;
  } rows[] = {
      {"a gate command", "vesko_gate_open", true},
      {"the other show command", "vesko_gate_show", true},
      {"the ready command", "vesko_app_ready", true},
      {"the shortest name", "tts_stop", true},
      {"a speech command", "tts_speak", true},
      {"the speech probe", "tts_available", true},
      {"the window command", "vesko_window_ctl", true},
      {"the window-opening command", "vesko_open_window", true},
      {"the new-instance command", "vesko_open_app_window", true},
      {"a speech name with a trailing blank", "tts_stop ", false},
      {"a speech name in capitals", "TTS_STOP", false},
      {"a speech name cut short", "tts_sto", false},
      {"a trailing blank", "vesko_gate_open ", false},
      {"capitals", "VESKO_GATE_OPEN", false},
      {"cut short by its last letter", "vesko_gate_ope", false},
      {"a longer name", "vesko_gate_opened", false},
      {"a NUL inside", std::string("vesko_gate_open\0x", 17), false},
      {"a browser-product name the permission table lists", "ezmo_devtools", false},
      {"the empty name", "", false},
  };
  // The row with a NUL gives its length, 17: the 15 characters of vesko_gate_open, the NUL and an
  // x. A lookup that stopped at the NUL would see just the known name and accept it, so the row
  // needs a comparison over the full length.
  for (const auto& row : rows) EXPECT_EQ(has_command(row.name), row.known) << row.why;
}

}  // namespace
