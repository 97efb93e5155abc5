#include "Classes/Storylets/StoryletDownloadOperation.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Media/Mp3Decoder.h"

#include <system_error>

namespace {

// The service client reports progress on the thread making the call; the queue's state lives on
// the main thread.
class ProgressToMainThread final : public VantleAPIRequestDelegate {
public:
    void setProgress(float progress) override {
        fnd::RunLoop::main().post([progress] { DataHelper::localHelper().setProgress(progress); });
    }
};

// Audio is swapped in only when it decodes to some length: an empty reply or an error page stored
// as audio would replace a working copy with nothing playable.
bool isPlayableAudio(const std::filesystem::path& file) {
    auto decoder = media::Mp3Decoder::openFile(file);
    return decoder && (*decoder)->duration() > 0;
}

// Timed text is swapped in only when it is text the reader can show: UTF-8, not blank, and with
// audio at least one time mark to follow it by.
bool isUsableTimedText(const std::string& text, bool hasAudio) {
    if (!fnd::isValidUtf8(text)) return false;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return false;
    if (!hasAudio) return true;
    const std::u16string units = fnd::toUtf16(text);
    for (std::size_t at = units.find(u'['); at != std::u16string::npos; at = units.find(u'[', at + 1))
        if (VOANewsFormatter::timeOfMark(std::u16string_view(units).substr(at, 10))) return true;
    return false;
}

bool moveInto(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

} // namespace

StoryletDownloadJob StoryletDownloadJob::forWrapper(const NewsWrapper& wrapper, bool replacesFiles) {
    StoryletDownloadJob job;
    job.newsID = wrapper.newsID();
    job.hasAudio = wrapper.hasAudio().value_or(false);
    job.audioPath = wrapper.localUrl();
    job.timelinePath = wrapper.localTimelineUrl();
    job.translatePath = wrapper.localTranslateUrl();
    job.replacesFiles = replacesFiles;
    return job;
}

StoryletDownloadOperation::StoryletDownloadOperation(StoryletDownloadJob job, NewsWrapperPtr wrapper)
    : m_job(std::move(job)), m_wrapper(std::move(wrapper)) {}

void StoryletDownloadOperation::fail(std::optional<fnd::Error> error) {
    fnd::logIfFailed("removing a failed download's audio part", fnd::removeItem(m_job.audioTempPath()));
    fnd::logIfFailed("removing a failed download's timed-text part",
                     fnd::removeItem(m_job.timelineTempPath()));
    // Waits, so that the next operation already sees the queue cancelling. The wrapper is released
    // on the main thread, which owns it.
    fnd::RunLoop::main().post(
        [w = std::move(m_wrapper), error = std::move(error)]() mutable {
            auto wrapper = std::move(w);
            DataHelper::localHelper().downloadFailed(wrapper, error);
        },
        true);
}

void StoryletDownloadOperation::main() {
    fnd::RunLoop::main().post([w = m_wrapper] { DataHelper::localHelper().downloadStarted(w); });

    if (DataHelper::localHelper().isCanceling()) return fail(std::nullopt);
    if (!isSafeStoryletId(m_job.newsID)) return fail(std::nullopt);
    if (auto made = fnd::createDirectories(m_job.timelinePath.parent_path()); !made)
        return fail(made.error());

    auto& api = VantleAPI::sharedAPI();
    if (m_job.hasAudio) {
        auto progress = std::make_shared<ProgressToMainThread>();
        auto audio = api.audioWithID(m_job.newsID, m_job.audioTempPath(), progress);
        if (!audio) return fail(audio.error());
        if (!isPlayableAudio(m_job.audioTempPath())) return fail(std::nullopt);
    }

    auto timeline = api.timelineWithID(m_job.newsID);
    if (!timeline) return fail(timeline.error());
    if (!*timeline || !isUsableTimedText(**timeline, m_job.hasAudio)) return fail(std::nullopt);
    if (!fnd::writeFileAtomically(m_job.timelineTempPath(), **timeline)) return fail(std::nullopt);

    // The audio goes into place before the timed text: a present timed-text file means a complete
    // download.
    if (m_job.hasAudio && !moveInto(m_job.audioTempPath(), m_job.audioPath)) return fail(std::nullopt);
    if (!moveInto(m_job.timelineTempPath(), m_job.timelinePath)) return fail(std::nullopt);
    if (m_job.replacesFiles) {
        fnd::logIfFailed("removing the replaced translation", fnd::removeItem(m_job.translatePath));
        if (!m_job.hasAudio)
            fnd::logIfFailed("removing the replaced audio", fnd::removeItem(m_job.audioPath));
    }
    if (m_job.hasAudio)
        fnd::logIfFailed("keeping the downloaded audio out of backups",
                         fnd::setExcludedFromBackup(m_job.audioPath));
    fnd::logIfFailed("keeping the downloaded timed text out of backups",
                     fnd::setExcludedFromBackup(m_job.timelinePath));

    fnd::RunLoop::main().post([w = std::move(m_wrapper)]() mutable {
        auto wrapper = std::move(w);
        DataHelper::localHelper().downloadFinished(wrapper);
    });
}
