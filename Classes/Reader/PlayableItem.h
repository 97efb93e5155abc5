// PlayableItem: what the audio player needs of an item in its playlist (in practice a storylet's
// NewsWrapper): whether it has audio, whether it is downloaded, where its audio file is, its
// playing mark and its timed text. Held by the player and the lists through shared_ptr; an item's
// identity is its object. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

class LyricsInfo;

class PlayableItem {
public:
    virtual ~PlayableItem() = default;

    // YES, NO, or not known (none); only YES lets the player play it.
    virtual std::optional<bool> hasAudio() const = 0;
    // The item's files are downloaded.
    virtual bool ready() const = 0;
    // Path of the audio file.
    virtual std::string localUrl() const = 0;
    virtual bool playing() const = 0;
    virtual void setPlaying(bool playing) = 0;
    // A new timed text on every call (built from the item's current files).
    virtual std::shared_ptr<LyricsInfo> lyricsInfo() const = 0;
};
