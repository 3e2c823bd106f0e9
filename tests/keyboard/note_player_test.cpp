// The note player without a window: key and mouse events in, short messages and key colours out.
#include "keyboard/note_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/key_table.h"
#include "midi/midi_port.h"
#include "support/recording_driver.h"

namespace tonvel {
namespace {

using Events = std::vector<std::string>;

/// Records the colours the player asks for as "red <note>" and "rest <note>".
class RecordingPainter final : public KeyPainter {
  public:
    explicit RecordingPainter(test::EventLog& log) : m_log(log) {}
    void paintKey(int keyIndex, bool pressed) override {
        m_log.add(std::string(pressed ? "red " : "rest ") +
                  std::to_string(pianoKeys()[static_cast<std::size_t>(keyIndex)].note));
    }

  private:
    test::EventLog& m_log;
};

/// One step: 'd' key down, 'u' key up (a key code), 'p' mouse press, 'r' mouse release (a note,
/// on its on-screen key), 'x' the window lets go of what it holds.
struct Step {
    char kind;
    int value;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Events expected;
};

TEST(NotePlayer, EventSequencesGiveTheirMessagesAndColours) {
    const Case cases[] = {
        {"a letter held through its auto-repeat plays once; its key-up ends it twice",
         {{'d', 'A'}, {'d', 'A'}, {'u', 'A'}},
         {"short 0 90 3C 64", "red 60", "short 0 80 3C 7F", "rest 60", "short 0 80 3C 7F"}},
        {"every key-up ends the note handed over last, here the mouse's",
         {{'p', 64}, {'u', 'Z'}, {'r', 64}},
         {"short 0 90 40 64", "red 64", "short 0 80 40 7F", "short 0 80 40 7F", "rest 64"}},
        {"the space bar is the pedal, each repeat presses it again",
         {{'d', ' '}, {'d', ' '}, {'u', ' '}},
         {"short 0 B0 40 7F", "short 0 B0 40 7F", "short 0 80 00 7F", "short 0 B0 40 00"}},
        {"letting go ends held letters as their key-ups would, then lifts the pedal",
         {{'d', 'H'}, {'d', ' '}, {'x', 0}, {'x', 0}},
         {"short 0 90 45 64", "red 69", "short 0 B0 40 7F", "short 0 80 45 7F", "rest 69",
          "short 0 80 45 7F", "short 0 80 45 7F", "short 0 B0 40 00"}},
        {"after letting go the same letter plays again",
         {{'d', 'K'}, {'x', 0}, {'d', 'K'}},
         {"short 0 90 48 64", "red 72", "short 0 80 48 7F", "rest 72", "short 0 80 48 7F",
          "short 0 90 48 64", "red 72"}},
    };
    for (const Case& c : cases) {
        test::EventLog log;
        test::RecordingDriver driver{log};
        test::RecordingWaits waits{log};
        MidiPort port(driver, waits);
        port.listDevices();
        port.openAtStart(0);
        RecordingPainter painter(log);
        NotePlayer player(port, painter);
        log.clear();
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case 'd':
                    player.FormKeyDown(step.value);
                    break;
                case 'u':
                    player.FormKeyUp(step.value);
                    break;
                case 'p':
                    player.keyPressed(*keyForNote(step.value));
                    break;
                case 'r':
                    player.keyReleased(*keyForNote(step.value));
                    break;
                default:
                    player.releaseHeld();
            }
        }
        EXPECT_EQ(log.events, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tonvel
