// FetchedResultsController: the objects of one fetch request of the object store, grouped into
// named sections by an attribute, for a table view. While it has a delegate it follows the
// context's change reports and tells the delegate which sections and rows came, went, moved or
// changed. Main thread only (the context's thread); owned by the screen that shows the list.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/UI/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FetchedResultsController;

// The platform's change kinds, with its numbers.
enum class FetchedResultsChangeType : int { Insert = 1, Delete = 2, Move = 3, Update = 4 };

struct FetchedResultsSection {
    std::string name; // "" when the controller has no section key
    std::vector<store::ObjectPtr> objects;
};

// Every call is optional. Between will- and didChangeContent the changes arrive as a table view
// applies them in one batch: deletions and old positions refer to the list before, insertions and
// new positions to the list after.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void controllerDidChangeSection(FetchedResultsController&,
                                            const FetchedResultsSection& /*section*/, long /*sectionIndex*/,
                                            FetchedResultsChangeType) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const store::ObjectPtr& /*object*/,
                                           std::optional<ui::IndexPath> /*indexPath*/,
                                           FetchedResultsChangeType,
                                           std::optional<ui::IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
};

class FetchedResultsController {
public:
    // The request's sort must order by the section key first (as the date lists do); objects
    // sharing a section name end up in one section either way. cacheName is kept for callers that
    // name one; nothing is cached.
    FetchedResultsController(std::shared_ptr<store::Context> context, store::FetchRequest request,
                             std::optional<std::string> sectionNameKeyPath = std::nullopt,
                             std::optional<std::string> cacheName = std::nullopt);
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    // Fetches the list; until then the controller is empty. On failure the list is left empty.
    // When the store holds no unsaved change of the entity, only the rows' numbers and section
    // names are read: an object is made when a row is first asked for, with its neighbours (one
    // batch), so a list of thousands costs what its visible rows cost. With unsaved changes every
    // object is fetched at once.
    fnd::Status performFetch();

    const store::FetchRequest& fetchRequest() const { return m_request; }
    const std::optional<std::string>& sectionNameKeyPath() const { return m_sectionKey; }
    const std::optional<std::string>& cacheName() const { return m_cacheName; }
    std::shared_ptr<store::Context> managedObjectContext() const { return m_context.lock(); }

    // The shape of the list, without making objects.
    long numberOfSections() const { return long(m_spans.size()); }
    // 0 for a section outside the list.
    long numberOfObjectsInSection(long section) const;
    std::size_t numberOfFetchedObjects() const { return m_entries.size(); }
    // "" for a section outside the list.
    const std::string& sectionName(long section) const;

    // Every section with all its objects (makes every object not made yet).
    const std::vector<FetchedResultsSection>& sections() const;
    std::vector<store::ObjectPtr> fetchedObjects() const;
    // nullptr for a position outside the list, or a row deleted from the store since the fetch
    // while nobody followed the changes.
    store::ObjectPtr objectAtIndexPath(ui::IndexPath indexPath) const;
    std::optional<ui::IndexPath> indexPathForObject(const store::ObjectPtr& object) const;

    // With a delegate the controller follows the context's "objects did change" reports (sent by
    // Context::processPendingChanges and by saves); nullptr stops following.
    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate);
    std::weak_ptr<FetchedResultsControllerDelegate> delegate() const { return m_delegate; }

    // How many objects are made together when a row not made yet is asked for.
    static constexpr std::size_t kBatchSize = 40;

private:
    // A row of the list: its saved row number and, once made, its object (a new object, not yet
    // saved, has row number 0 and always its object).
    struct Entry {
        std::int64_t rowID = 0;
        store::ObjectPtr object;
    };
    struct Span {
        std::string name;
        std::size_t begin = 0, count = 0;
    };
    struct List {
        std::vector<Entry> entries; // section by section
        std::vector<Span> spans;
    };

    fnd::Result<List> load(store::Context& context) const;
    // Makes the objects of entries [begin, end) that are not made yet.
    void fault(std::size_t begin, std::size_t end) const;
    std::optional<ui::IndexPath> indexPathOf(std::size_t flat) const;
    void contextDidChange(const store::ChangeSet& changes);
    void startObserving();
    void stopObserving();

    std::weak_ptr<store::Context> m_context;
    store::FetchRequest m_request;
    std::optional<std::string> m_sectionKey;
    std::optional<std::string> m_cacheName;
    mutable std::vector<Entry> m_entries; // objects are made on demand
    std::vector<Span> m_spans;
    mutable std::optional<std::vector<FetchedResultsSection>> m_sections; // made by sections()
    std::weak_ptr<FetchedResultsControllerDelegate> m_delegate;
    std::optional<store::Context::ObserverId> m_observer;
};
