// StoryletDownloadOperation: one storylet's download on the download queue's thread - the audio
// (when the storylet has audio), then the timed text, both into temporary files that replace the
// storylet's files only when everything has come. Every state change goes to DataHelper on the main
// thread. Owned by the operation queue; it works only from the copy it was made with.
#pragma once

#include "Classes/Storylets/NewsWrapper.h"
#include "Platform/Foundation/Queues.h"

#include <filesystem>
#include <memory>
#include <string>

// What a download needs of its storylet, copied on the main thread when it is queued.
struct StoryletDownloadJob {
    std::string newsID;
    bool hasAudio = false;
    std::filesystem::path audioPath;
    std::filesystem::path timelinePath;
    std::filesystem::path translatePath;
    // A download again of a stored storylet: files of the old version that the new one does not
    // bring (its translation, an audio it no longer has) go once the new files are in place.
    bool replacesFiles = false;

    static StoryletDownloadJob forWrapper(const NewsWrapper& wrapper, bool replacesFiles);
    std::filesystem::path audioTempPath() const { return audioPath.string() + ".part"; }
    std::filesystem::path timelineTempPath() const { return timelinePath.string() + ".part"; }
};

class StoryletDownloadOperation final : public fnd::Operation {
public:
    // `wrapper` is only handed back to the main thread, never read here.
    StoryletDownloadOperation(StoryletDownloadJob job, NewsWrapperPtr wrapper);
    // The operation body (downloadNewsInQueue).
    void main() override;

    const StoryletDownloadJob& job() const { return m_job; }

private:
    void fail(std::optional<fnd::Error> error);

    const StoryletDownloadJob m_job;
    NewsWrapperPtr m_wrapper;
};
