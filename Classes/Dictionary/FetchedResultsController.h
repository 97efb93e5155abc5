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
    virtual void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSection& /*section*/,
                                            long /*sectionIndex*/, FetchedResultsChangeType) {}
    virtual void controllerDidChangeObject(FetchedResultsController&, const store::ObjectPtr& /*object*/,
                                           std::optional<ui::IndexPath> /*indexPath*/, FetchedResultsChangeType,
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

    // Fetches the objects; until then the controller is empty. On failure the list is left empty.
    fnd::Status performFetch();

    const store::FetchRequest& fetchRequest() const { return m_request; }
    const std::optional<std::string>& sectionNameKeyPath() const { return m_sectionKey; }
    const std::optional<std::string>& cacheName() const { return m_cacheName; }
    std::shared_ptr<store::Context> managedObjectContext() const { return m_context.lock(); }

    const std::vector<FetchedResultsSection>& sections() const { return m_sections; }
    std::vector<store::ObjectPtr> fetchedObjects() const;
    // nullptr for a position outside the list.
    store::ObjectPtr objectAtIndexPath(ui::IndexPath indexPath) const;
    std::optional<ui::IndexPath> indexPathForObject(const store::ObjectPtr& object) const;

    // With a delegate the controller follows the context's "objects did change" reports (sent by
    // Context::processPendingChanges and by saves); nullptr stops following.
    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate);
    std::weak_ptr<FetchedResultsControllerDelegate> delegate() const { return m_delegate; }

private:
    std::vector<FetchedResultsSection> group(const std::vector<store::ObjectPtr>& objects) const;
    void contextDidChange(const store::ChangeSet& changes);
    void startObserving();
    void stopObserving();

    std::weak_ptr<store::Context> m_context;
    store::FetchRequest m_request;
    std::optional<std::string> m_sectionKey;
    std::optional<std::string> m_cacheName;
    std::vector<FetchedResultsSection> m_sections;
    std::weak_ptr<FetchedResultsControllerDelegate> m_delegate;
    std::optional<store::Context::ObserverId> m_observer;
};
