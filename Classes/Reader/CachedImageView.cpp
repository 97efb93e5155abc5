/*
 * Shows a picture from a URL, reading it from a disk cache file named by the MD5 of the URL when
 * one exists, and otherwise fetching it over HTTP, caching the bytes and showing it. setImageURL
 * cancels any earlier fetch first. The reply callback holds only a weak pointer and compares the
 * URL, so a late reply for an old URL or a destroyed view does nothing. Both the cached path and
 * the fetched path end in loaded, which sets the image and calls onImageLoaded.
 */
#include "Classes/Reader/CachedImageView.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Net/HTTPClient.h"

namespace {
// 8 << 20 is 8,388,608 bytes, the largest reply body the request accepts.
constexpr std::size_t kMaxImageBytes = 8u << 20;
}

CachedImageView::CachedImageView(const gfx::Rect& frame) : ui::ImageView(frame) {}

CachedImageView::~CachedImageView() {
    // Destroying the view cancels any fetch still running.
    cancelLoading();
}

std::filesystem::path CachedImageView::cachePathForURL(const std::string& url) {
    // The whole URL string is hashed, so URLs differing only in their query string get different
    // files.
    return VantleAppDelegate::applicationCacheDirectory() / "images" / fnd::md5Hex(url);
}

void CachedImageView::cancelLoading() {
    if (m_task) m_task->cancel();
    m_task.reset();
}

void CachedImageView::setImageURL(const std::string& url) {
    cancelLoading();
    m_url = url;
    // An empty URL only cancels; the image already shown stays.
    if (url.empty()) return;
    const auto path = cachePathForURL(url);
    if (auto bytes = fnd::readFile(path)) {
        // Cached bytes that fail to decode fall through to a network fetch, whose reply then
        // overwrites the file.
        if (auto image = gfx::Image::decode(*bytes, 2)) {
            loaded(*image);
            return;
        }
    }
    net::Request request;
    request.url = url;
    // The service tells this application's requests by their User-Agent, pictures included.
    request.headers = {{"User-Agent", VantleAPI::userAgent()}};
    request.acceptGzip = true; // "Accept-Encoding: gzip"
    request.maxResponseBytes = kMaxImageBytes;
    // shared_from_this needs the view to be owned by a shared_ptr before this call.
    std::weak_ptr<CachedImageView> weak = std::static_pointer_cast<CachedImageView>(shared_from_this());
    m_task =
        net::HTTPClient::shared().sendAsync(request, [weak, url, path](fnd::Result<net::Response> reply) {
            auto self = weak.lock();
            // Drops replies for a view that is gone or has since been given another URL.
            if (!self || self->m_url != url) return;
            self->m_task.reset();
            // A failed request or a status of 300 or more keeps the current image and writes
            // nothing.
            if (!reply || reply->status >= 300) return;
            auto image = gfx::Image::decode(reply->body, 2);
            if (!image) return;
            std::error_code ec;
            // The error-code overload does not throw; if the directory cannot be made, the write
            // fails and is logged.
            std::filesystem::create_directories(path.parent_path(), ec);
            // A picture that cannot be kept is fetched again next time; it is still shown now.
            fnd::logIfFailed("caching a picture (fetched again next time)",
                             fnd::writeFileAtomically(path, reply->body));
            // Shown after the write, whether or not the write succeeded.
            self->loaded(*image);
        });
}

void CachedImageView::loaded(const gfx::Image& image) {
    setImage(image);
    if (onImageLoaded) onImageLoaded(*this);
}
