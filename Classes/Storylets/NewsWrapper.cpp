/*
 * Joins a storylet's stored row with its latest service record and derives the values that rows
 * and the reader show. Each factory fills one side and fixes the identifier; the other side
 * arrives later through the setters. Each display getter calls dataInDict first and reads the
 * record or the row, returning none when neither is present. File paths all derive from the
 * identifier under the downloaded-data folder. Readiness follows the row's downloaded flag, while
 * needReDownload looks only at the timed-text file on disk.
 */
#include "Classes/Storylets/NewsWrapper.h"

#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Text.h"

#include <mutex>

NewsWrapper::NewsWrapper(Key, std::string newsID) : m_newsID(std::move(newsID)) {}

std::shared_ptr<NewsWrapper> NewsWrapper::wrapperWithNews(const NewsPtr& news) {
    if (!news) return nullptr;
    auto id = news->newsID();
    // The identifier becomes a file name in the downloaded-data folder, so a row whose identifier
    // fails isSafeStoryletId gets no wrapper.
    if (!id || !isSafeStoryletId(*id)) return nullptr;
    auto w = std::make_shared<NewsWrapper>(Key{}, *id);
    w->m_news = news;
    return w;
}

std::shared_ptr<NewsWrapper> NewsWrapper::wrapperWithNewsDict(const StoryletRecordPtr& newsDict) {
    if (!newsDict) return nullptr;
    auto id = storyletRecordId(*newsDict);
    if (!id) return nullptr;
    auto w = std::make_shared<NewsWrapper>(Key{}, *id);
    w->m_newsDict = newsDict;
    return w;
}

void NewsWrapper::setPlaying(bool playing) {
    // needsUpdate is raised only on a real change and is never cleared here; setting the same
    // value twice marks nothing.
    if (m_playing != playing) m_needsUpdate = true;
    m_playing = playing;
}

bool NewsWrapper::dataInDict() const {
    if (!m_newsDict) return false;
    if (!m_news) return true;
    const auto recordDate = storyletRecordDate(*m_newsDict, "modified_at");
    if (!recordDate) return false; // nothing tells that the record is newer
    const auto rowDate = m_news->modifiedAt();
    // Example: a row modified at 10:00 and a record at 10:05 read from the record. Equal dates, or
    // a record without a date, read from the row. A row without a date loses to any dated record.
    return !rowDate || *rowDate < *recordDate;
}

std::optional<fnd::Date> NewsWrapper::modifiedAt() const {
    if (dataInDict()) return storyletRecordDate(*m_newsDict, "modified_at");
    return m_news ? m_news->modifiedAt() : std::nullopt;
}

std::optional<std::string> NewsWrapper::title() const {
    if (dataInDict()) return fnd::jsonString(*m_newsDict, "title");
    return m_news ? m_news->title() : std::nullopt;
}

std::optional<std::string> NewsWrapper::excerpt() const {
    std::optional<std::string> raw;
    if (dataInDict())
        raw = fnd::jsonString(*m_newsDict, "excerpt");
    else if (m_news)
        raw = m_news->excerpt();
    if (!raw) return std::nullopt;
    return plainExcerpt(*raw);
}

std::optional<std::string> NewsWrapper::author() const {
    if (dataInDict()) return fnd::jsonString(*m_newsDict, "user_nickname");
    return m_news ? m_news->authorNickname() : std::nullopt;
}

std::optional<std::string> NewsWrapper::tag() const {
    if (dataInDict()) return storyletTagText(*m_newsDict);
    return m_news ? m_news->tag() : std::nullopt;
}

std::optional<bool> NewsWrapper::hasAudio() const {
    if (dataInDict()) return fnd::jsonBool(*m_newsDict, "has_audio");
    return m_news ? m_news->hasAudio() : std::nullopt;
}

std::optional<bool> NewsWrapper::hasImage() const {
    if (dataInDict()) return fnd::jsonBool(*m_newsDict, "has_image");
    return m_news ? m_news->hasImage() : std::nullopt;
}

std::filesystem::path NewsWrapper::downloadedDataDirectory() {
    return AppInfoHelper::paths().downloadedData;
}

std::filesystem::path NewsWrapper::localUrlWithoutExtension() const {
    return downloadedDataDirectory() / m_newsID;
}

std::string NewsWrapper::localUrl() const {
    return localUrlWithoutExtension().string() + ".mp3";
}

std::filesystem::path NewsWrapper::localTimelineUrl() const {
    return localUrlWithoutExtension().string() + ".txt";
}

// The extension text carries its own dot, so the name has two ("<id>..json"); every reader and
// writer of the translation takes the path from here.
std::filesystem::path NewsWrapper::localTranslateUrl() const {
    return localUrlWithoutExtension().string() + "." + ".json";
}

bool NewsWrapper::needReDownload() const {
    return !fnd::fileExists(localTimelineUrl());
}

bool NewsWrapper::newArrival() const {
    const auto modified = modifiedAt();
    if (!modified) return false;
    // Example: modified 20 hours ago is 72000 seconds, under 86400, so it is a new arrival. A date
    // in the future gives a negative age and also counts.
    return fnd::now().secondsSince(*modified) < kNewArrivalSeconds;
}

bool NewsWrapper::ready() const {
    // A missing flag counts as not downloaded; the files on disk are not checked.
    return m_news && m_news->hasDownloaded().value_or(false);
}

std::shared_ptr<LyricsInfo> NewsWrapper::lyricsInfo() const {
    std::string source;
    // A missing or non-UTF-8 file leaves the source empty, and a formatter is still returned, so
    // the result is never null.
    if (auto bytes = fnd::readFile(localTimelineUrl()); bytes && fnd::isValidUtf8(*bytes))
        source = std::move(*bytes);
    return std::make_shared<VOANewsFormatter>(std::move(source));
}

std::optional<std::string> publishedAtStr(const News& news) {
    const auto date = news.publishedAt();
    if (!date) return std::nullopt;
    // One formatter for every row, made on first use; formatters are not shared across threads
    // unguarded.
    static std::mutex mutex;
    // The fixed pattern and POSIX locale keep the digits and calendar independent of the user's
    // region settings.
    static fnd::DateFormatter formatter("yyyy-MM-dd", "en_US_POSIX", fnd::TimeZone::device());
    std::lock_guard lock(mutex);
    return formatter.string(*date);
}
