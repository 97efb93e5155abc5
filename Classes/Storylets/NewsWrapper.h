// NewsWrapper: the view model of one storylet - the current user's stored News row joined with the
// latest record from the service, the paths of its local files and its download and playing state.
// One per storylet identifier for the life of the process, made and cached by DataHelper.
// Main thread, except newsID() and the file paths, which never change and may be read anywhere.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Reader/PlayableItem.h"
#include "Classes/Storylets/StoryletRecord.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using NewsPtr = std::shared_ptr<News>;

class NewsWrapper final : public PlayableItem, public std::enable_shared_from_this<NewsWrapper> {
    struct Key {};

public:
    // The platform's "no background task" value.
    static constexpr std::uint64_t kInvalidBackgroundTask = 0;
    // A storylet modified less than this many seconds ago is a new arrival.
    static constexpr double kNewArrivalSeconds = 86400;

    // None for a missing row or record, or one whose identifier is not a safe file name.
    static std::shared_ptr<NewsWrapper> wrapperWithNews(const NewsPtr& news);
    static std::shared_ptr<NewsWrapper> wrapperWithNewsDict(const StoryletRecordPtr& newsDict);

    NewsWrapper(Key, std::string newsID);

    // --- stored fields ---
    const NewsPtr& news() const { return m_news; }
    void setNews(NewsPtr news) { m_news = std::move(news); }
    const StoryletRecordPtr& newsDict() const { return m_newsDict; }
    void setNewsDict(StoryletRecordPtr dict) { m_newsDict = std::move(dict); }
    bool needsUpdate() const { return m_needsUpdate; }
    void setNeedsUpdate(bool v) { m_needsUpdate = v; }
    bool downloading() const { return m_downloading; }
    void setDownloading(bool v) { m_downloading = v; }
    bool playing() const override { return m_playing; }
    void setPlaying(bool playing) override;
    bool inQueue() const { return m_inQueue; }
    void setInQueue(bool v) { m_inQueue = v; }
    float progress() const { return m_progress; }
    void setProgress(float p) { m_progress = p; }
    std::uint64_t downloadTaskId() const { return m_downloadTaskId; }
    void setDownloadTaskId(std::uint64_t id) { m_downloadTaskId = id; }

    // --- derived values (computed on every call) ---
    // The record is newer than the row (or there is no row).
    bool dataInDict() const;
    // Fixed at creation: the key of the wrapper cache.
    const std::string& newsID() const { return m_newsID; }
    std::optional<fnd::Date> modifiedAt() const;
    std::optional<std::string> title() const;
    std::optional<std::string> excerpt() const; // without tags, line feeds as spaces
    std::optional<std::string> author() const;
    std::optional<std::string> tag() const;
    std::optional<bool> hasAudio() const override;
    std::optional<bool> hasImage() const;

    std::filesystem::path localUrlWithoutExtension() const;
    std::string localUrl() const override;           // the audio, "<id>.mp3"
    std::filesystem::path localTimelineUrl() const;  // the timed text, "<id>.txt"
    std::filesystem::path localTranslateUrl() const; // the translation, "<id>..json"
    bool needReDownload() const;                     // no timed-text file
    bool newArrival() const;
    bool ready() const override; // the row is marked downloaded
    bool canDelete() const { return !m_downloading && !m_inQueue; }
    // A new formatter over the timed-text file (empty when the file is missing or not UTF-8).
    std::shared_ptr<LyricsInfo> lyricsInfo() const override;

    // The folder of every storylet's files ("DownloadedData" of Application Support).
    static std::filesystem::path downloadedDataDirectory();

private:
    const std::string m_newsID;
    NewsPtr m_news;
    StoryletRecordPtr m_newsDict;
    bool m_needsUpdate = false;
    bool m_downloading = false;
    bool m_playing = false;
    bool m_inQueue = false;
    float m_progress = 0;
    std::uint64_t m_downloadTaskId = kInvalidBackgroundTask;
};

using NewsWrapperPtr = std::shared_ptr<NewsWrapper>;

// News accessors the model does not have.
// `publishedAt` as "yyyy-MM-dd" in the device's zone; none without a date.
std::optional<std::string> publishedAtStr(const News& news);
