#pragma once
// The "test" command family of the test-only host: commands that answer in
// the shapes the bridge scenarios need. The product never links it.
//
//   plugin:test|echo         answers its JSON body, or its raw bytes, as they came
//   plugin:test|answer_size  {size, kind: "string"|"array"}: a JSON text of exactly
//                            `size` bytes, full of quotes, backslashes and
//                            single quotes
//   plugin:test|stream       {channel, count, size, raw?}: posts `count` messages of
//                            `size` bytes (raw bytes, or a JSON string) to the
//                            channel from a worker thread, then drops it; answers
//                            null once all are posted
//   plugin:test|later        answers {"late": true} from a worker thread
//   plugin:test|delay        {ms}: answers {"delayed": true} that much later, from a
//                            thread of its own
//   plugin:test|fail         fails with the text "test failure"
//   plugin:test|headers      answers the request headers as an object

#include <optional>
#include <string>

#include "bridge/app.h"

namespace tavorin::tests {

// It prints "test family: ready event" and "test family: exit event" on
// standard output when the families hear them.
//
// The test family. Its setup also lets the calls of the main window's own
// pages through the access check: the generated table has no rules for a
// family that only tests have. It grants the main window the link opener's
// commands too, with the URLs of "allow-default-urls" and the files directly
// inside $HOME/files, a few window commands the product refuses, and
// "plugin:app|set_app_theme".
bridge::CommandFamily test_echo_family();

}  // namespace tavorin::tests
