#include "Classes/Dictionary/FetchedResultsController.h"

#include <algorithm>
#include <map>
#include <set>

FetchedResultsController::FetchedResultsController(std::shared_ptr<store::Context> context, store::FetchRequest request,
                                                   std::optional<std::string> sectionNameKeyPath,
                                                   std::optional<std::string> cacheName)
    : m_context(context), m_request(std::move(request)), m_sectionKey(std::move(sectionNameKeyPath)),
      m_cacheName(std::move(cacheName)) {}

FetchedResultsController::~FetchedResultsController() { stopObserving(); }

fnd::Status FetchedResultsController::performFetch() {
    m_sections.clear();
    auto context = m_context.lock();
    if (!context)
        return fnd::fail(store::storeError(store::StoreError::ObjectInaccessible, "the context of the list is gone"));
    auto objects = context->fetch(m_request);
    if (!objects) return fnd::fail(objects.error());
    m_sections = group(*objects);
    return {};
}

std::vector<FetchedResultsSection> FetchedResultsController::group(const std::vector<store::ObjectPtr>& objects) const {
    std::vector<FetchedResultsSection> sections;
    if (!m_sectionKey) {
        if (!objects.empty()) sections.push_back(FetchedResultsSection{"", objects});
        return sections;
    }
    std::map<std::string, std::size_t> byName;
    for (const auto& object : objects) {
        const std::string name = object->value(*m_sectionKey).asString().value_or("");
        auto [it, added] = byName.emplace(name, sections.size());
        if (added) sections.push_back(FetchedResultsSection{name, {}});
        sections[it->second].objects.push_back(object);
    }
    return sections;
}

std::vector<store::ObjectPtr> FetchedResultsController::fetchedObjects() const {
    std::vector<store::ObjectPtr> all;
    for (const auto& s : m_sections) all.insert(all.end(), s.objects.begin(), s.objects.end());
    return all;
}

store::ObjectPtr FetchedResultsController::objectAtIndexPath(ui::IndexPath indexPath) const {
    if (indexPath.section < 0 || static_cast<std::size_t>(indexPath.section) >= m_sections.size()) return nullptr;
    const auto& objects = m_sections[static_cast<std::size_t>(indexPath.section)].objects;
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= objects.size()) return nullptr;
    return objects[static_cast<std::size_t>(indexPath.row)];
}

std::optional<ui::IndexPath> FetchedResultsController::indexPathForObject(const store::ObjectPtr& object) const {
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        const auto& objects = m_sections[s].objects;
        auto it = std::find(objects.begin(), objects.end(), object);
        if (it != objects.end()) return ui::IndexPath{static_cast<long>(s), static_cast<long>(it - objects.begin())};
    }
    return std::nullopt;
}

void FetchedResultsController::setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) {
    m_delegate = std::move(delegate);
    if (m_delegate.expired())
        stopObserving();
    else
        startObserving();
}

void FetchedResultsController::startObserving() {
    if (m_observer) return;
    auto context = m_context.lock();
    if (!context) return;
    // The controller removes its observer before it dies, and the context's observers run on
    // its own thread, so the raw pointer is safe here.
    m_observer = context->addObjectsDidChangeObserver([this](const store::ChangeSet& changes) { contextDidChange(changes); });
}

void FetchedResultsController::stopObserving() {
    if (!m_observer) return;
    if (auto context = m_context.lock()) context->removeObserver(*m_observer);
    m_observer.reset();
}

void FetchedResultsController::contextDidChange(const store::ChangeSet& changes) {
    auto delegate = m_delegate.lock();
    auto context = m_context.lock();
    if (!delegate || !context) return;
    const store::EntityDescription* entity = context->model().entity(m_request.entityName);
    if (!entity) return;
    auto concerns = [&](const std::vector<store::ObjectPtr>& list) {
        return std::any_of(list.begin(), list.end(), [&](const store::ObjectPtr& o) {
            return m_request.includesSubentities ? o->entity().isKindOf(*entity) : &o->entity() == entity;
        });
    };
    if (!concerns(changes.inserted) && !concerns(changes.updated) && !concerns(changes.deleted)) return;

    auto fetched = context->fetch(m_request);
    if (!fetched) return; // keep showing what was there; the next change tries again
    std::vector<FetchedResultsSection> before = std::move(m_sections);
    m_sections = group(*fetched);
    // A delegate may fetch again from inside its calls; the report walks copies.
    const std::vector<FetchedResultsSection> after = m_sections;

    auto positions = [](const std::vector<FetchedResultsSection>& sections) {
        std::map<const store::ManagedObject*, ui::IndexPath> at;
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].objects.size(); ++r)
                at[sections[s].objects[r].get()] = ui::IndexPath{static_cast<long>(s), static_cast<long>(r)};
        return at;
    };
    auto names = [](const std::vector<FetchedResultsSection>& sections) {
        std::set<std::string> n;
        for (const auto& s : sections) n.insert(s.name);
        return n;
    };
    const auto oldAt = positions(before), newAt = positions(after);
    const auto oldNames = names(before), newNames = names(after);
    std::set<const store::ManagedObject*> updated;
    for (const auto& o : changes.updated) updated.insert(o.get());

    delegate->controllerWillChangeContent(*this);
    for (std::size_t s = 0; s < before.size(); ++s)
        if (!newNames.contains(before[s].name))
            delegate->controllerDidChangeSection(*this, before[s], static_cast<long>(s), FetchedResultsChangeType::Delete);
    for (std::size_t s = 0; s < after.size(); ++s)
        if (!oldNames.contains(after[s].name))
            delegate->controllerDidChangeSection(*this, after[s], static_cast<long>(s), FetchedResultsChangeType::Insert);
    for (const auto& section : before)
        for (const auto& object : section.objects)
            if (!newAt.contains(object.get()))
                delegate->controllerDidChangeObject(*this, object, oldAt.at(object.get()), FetchedResultsChangeType::Delete,
                                                    std::nullopt);
    for (const auto& section : after) {
        for (const auto& object : section.objects) {
            const ui::IndexPath now = newAt.at(object.get());
            auto old = oldAt.find(object.get());
            if (old == oldAt.end()) {
                delegate->controllerDidChangeObject(*this, object, std::nullopt, FetchedResultsChangeType::Insert, now);
            } else if (updated.contains(object.get())) {
                // Objects that did not change keep their order among themselves; only changed ones
                // can have moved relative to the rest.
                delegate->controllerDidChangeObject(*this, object, old->second,
                                                    old->second == now ? FetchedResultsChangeType::Update
                                                                       : FetchedResultsChangeType::Move,
                                                    now);
            }
        }
    }
    delegate->controllerDidChangeContent(*this);
}
