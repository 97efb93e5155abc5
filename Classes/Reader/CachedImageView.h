// CachedImageView: an image view that shows a picture from a URL. The picture is fetched once on
// the HTTP client's workers and kept in a disk cache ("images" in the application's cache folder,
// named by the MD5 of its URL), so later showings read the file. A new URL, or cancelLoading(),
// drops the fetch under way; its answer is then ignored.
// Main thread only; owned by its superview; transfers hold it weakly.
#pragma once

#include "Platform/UI/Controls.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace net {
class Task;
}

class CachedImageView : public ui::ImageView {
public:
    explicit CachedImageView(const gfx::Rect& frame = gfx::Rect::zero());
    ~CachedImageView() override;

    // Shows the cached picture at once when there is one, else starts fetching it.
    void setImageURL(const std::string& url);
    const std::string& imageURL() const { return m_url; }
    void cancelLoading();
    bool isLoading() const { return m_task != nullptr; }

    // Called on the main thread after a picture was set from a fetch or the cache.
    std::function<void(CachedImageView&)> onImageLoaded;

    // The cache file of a URL.
    static std::filesystem::path cachePathForURL(const std::string& url);

private:
    void loaded(const gfx::Image& image);
    std::string m_url;
    std::shared_ptr<net::Task> m_task;
};
