#pragma once

namespace tonvel {

class FilePlayback;
class MessageBox;

/// The questions about a take not saved: at the close of the main window, and at the start for a
/// take an earlier run left. Answered, the take is saved (through the save dialog) or discarded.
class TakeQuestions {
  public:
    TakeQuestions(MessageBox& box, FilePlayback& playback) : m_box(box), m_playback(playback) {}

    /// Whether the program may end as far as the take is concerned: a take held is saved or
    /// discarded first, as the user answers; false when the user stays (キャンセル, or a save
    /// dialog cancelled). A box put away by a quit signal leaves the take in its recovery file.
    bool mayClose();
    /// Offers a take an earlier run left unsaved, if there is one: saved or discarded, its
    /// recovery file goes; a save dialog cancelled leaves it held, for the close to ask.
    void offerLeftOver();

  private:
    MessageBox& m_box;
    FilePlayback& m_playback;
};

}  // namespace tonvel
