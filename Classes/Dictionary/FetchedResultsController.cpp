/*
 * Reads one fetch request into a flat list of entries, ordered section by section, with a span per
 * section holding its name, start and length. load builds both, and performFetch or a change
 * report installs them. Entries may start as bare row numbers, and fault makes their objects in
 * batches as rows are asked for. While a delegate is set, each relevant change report reloads the
 * list and reports the difference to the delegate in a table view's batch order.
 */
#include "Classes/Dictionary/FetchedResultsController.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace {

// One row across two lists: a saved row by its number, a new object by its address.
using RowKey = std::pair<const store::ManagedObject*, std::int64_t>;

// Two entries are the same row when their keys match. An unsaved object is known only by its
// address, and anything with a row number is known by that number, made or not. For example, an
// unmade entry with row 7 and an object whose rowID() is 7 both give (nullptr, 7).
RowKey keyOf(std::int64_t rowID, const store::ObjectPtr& object) {
    // An object saved since it was listed has its number now: the same row as in a list read later.
    if (object && object->rowID() == 0) return {object.get(), 0};
    return {nullptr, object ? object->rowID() : rowID};
}

// A section value with no string form puts its row in the section named "".
std::string sectionNameOf(const fnd::Value& value) {
    return value.asString().value_or("");
}

} // namespace

FetchedResultsController::FetchedResultsController(std::shared_ptr<store::Context> context,
                                                   store::FetchRequest request,
                                                   std::optional<std::string> sectionNameKeyPath,
                                                   std::optional<std::string> cacheName)
    : m_context(context), m_request(std::move(request)), m_sectionKey(std::move(sectionNameKeyPath)),
      m_cacheName(std::move(cacheName)) {}

// Removes the context observer, whose callback holds this controller's raw pointer.
FetchedResultsController::~FetchedResultsController() {
    stopObserving();
}

// The old list is dropped first, so a failure below leaves the controller empty rather than stale;
// the cached sections go with it.
fnd::Status FetchedResultsController::performFetch() {
    m_entries.clear();
    m_spans.clear();
    m_sections.reset();
    auto context = m_context.lock();
    if (!context)
        return fnd::fail(
            store::storeError(store::StoreError::ObjectInaccessible, "the context of the list is gone"));
    auto list = load(*context);
    if (!list) return fnd::fail(list.error());
    m_entries = std::move(list->entries);
    m_spans = std::move(list->spans);
    return {};
}

fnd::Result<FetchedResultsController::List> FetchedResultsController::load(store::Context& context) const {
    // Rows of one section gather in one bucket; most lists come sorted by their section, so the
    // bucket of the row before is tried first.
    std::vector<Span> spans;
    std::vector<std::vector<Entry>> buckets;
    std::unordered_map<std::string, std::size_t> byName;
    auto add = [&](std::string name, Entry entry) {
        std::size_t at = 0;
        if (!spans.empty() && spans.back().name == name) {
            at = spans.size() - 1;
        } else if (auto it = byName.find(name); it != byName.end()) {
            at = it->second;
        } else {
            at = spans.size();
            byName.emplace(name, at);
            spans.push_back(Span{std::move(name), 0, 0});
            buckets.emplace_back();
        }
        buckets[at].push_back(std::move(entry));
    };

    // When fetchSavedRows offers no rows (an empty optional), every object is fetched and each
    // entry carries its object. Otherwise entries hold only row numbers. With no section key every
    // row goes to the section named "".
    auto rows = context.fetchSavedRows(m_request, m_sectionKey.value_or(""));
    if (!rows) return fnd::fail(rows.error());
    if (*rows) {
        for (auto& row : **rows)
            add(m_sectionKey ? sectionNameOf(row.value) : std::string(), Entry{row.rowID, nullptr});
    } else {
        auto objects = context.fetch(m_request);
        if (!objects) return fnd::fail(objects.error());
        for (auto& object : *objects) {
            std::string name = m_sectionKey ? sectionNameOf(object->value(*m_sectionKey)) : std::string();
            const std::int64_t rowID = object->rowID();
            add(std::move(name), Entry{rowID, std::move(object)});
        }
    }

    // Spans get their positions once every row is bucketed. For example, names A, A, B, A give
    // spans A(begin 0, count 3) and B(begin 3, count 1) and entries A, A, A, B, so a section name
    // never splits.
    std::size_t total = 0;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        spans[s].begin = total;
        spans[s].count = buckets[s].size();
        total += spans[s].count;
    }
    List list;
    if (buckets.size() == 1) {
        list.entries = std::move(buckets.front());
    } else {
        list.entries.reserve(total);
        for (auto& b : buckets)
            std::move(b.begin(), b.end(), std::back_inserter(list.entries));
    }
    list.spans = std::move(spans);
    return list;
}

// Skips entries already made and unsaved objects (row 0). A row the store can no longer make stays
// without an object and is tried again on the next call. An end past the list is cut at its size.
void FetchedResultsController::fault(std::size_t begin, std::size_t end) const {
    auto context = m_context.lock();
    if (!context) return;
    for (std::size_t i = begin; i < end && i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (entry.object || entry.rowID == 0) continue;
        if (auto object = context->objectWithRowID(m_request.entityName, entry.rowID)) entry.object = *object;
    }
}

long FetchedResultsController::numberOfObjectsInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return long(m_spans[static_cast<std::size_t>(section)].count);
}

const std::string& FetchedResultsController::sectionName(long section) const {
    static const std::string none;
    if (section < 0 || section >= numberOfSections()) return none;
    return m_spans[static_cast<std::size_t>(section)].name;
}

// Built once and cached until the next fetch or change report. Rows whose object could not be made
// are left out, so a section may hold fewer objects than its span's count.
const std::vector<FetchedResultsSection>& FetchedResultsController::sections() const {
    if (!m_sections) {
        fault(0, m_entries.size());
        std::vector<FetchedResultsSection> sections;
        sections.reserve(m_spans.size());
        for (const auto& span : m_spans) {
            FetchedResultsSection section{span.name, {}};
            section.objects.reserve(span.count);
            for (std::size_t i = span.begin; i < span.begin + span.count; ++i)
                if (m_entries[i].object) section.objects.push_back(m_entries[i].object);
            sections.push_back(std::move(section));
        }
        m_sections = std::move(sections);
    }
    return *m_sections;
}

std::vector<store::ObjectPtr> FetchedResultsController::fetchedObjects() const {
    std::vector<store::ObjectPtr> all;
    for (const auto& s : sections())
        all.insert(all.end(), s.objects.begin(), s.objects.end());
    return all;
}

// numberOfObjectsInSection answers 0 for a bad section, so this check also rejects the section
// before m_spans is indexed.
store::ObjectPtr FetchedResultsController::objectAtIndexPath(ui::IndexPath indexPath) const {
    if (indexPath.row < 0 || indexPath.row >= numberOfObjectsInSection(indexPath.section)) return nullptr;
    const Span& span = m_spans[static_cast<std::size_t>(indexPath.section)];
    const std::size_t flat = span.begin + static_cast<std::size_t>(indexPath.row);
    if (!m_entries[flat].object) {
        // The batch around the row: a table asks for its neighbours next, in either direction.
        const std::size_t from = flat >= kBatchSize / 4 ? flat - kBatchSize / 4 : 0;
        // With kBatchSize 40 the batch starts 10 rows back: row 25 of a section starting at 0
        // makes rows 15 to 54. The start never goes before the section, but the end may run into
        // later sections.
        fault(std::max(from, span.begin), std::min(from + kBatchSize, m_entries.size()));
    }
    return m_entries[flat].object;
}

// Binary search over the spans' begins, which rise with the section index, finds the last span
// starting at or before flat; an index past that span's end gives nullopt.
std::optional<ui::IndexPath> FetchedResultsController::indexPathOf(std::size_t flat) const {
    auto span = std::upper_bound(m_spans.begin(), m_spans.end(), flat,
                                 [](std::size_t f, const Span& s) { return f < s.begin; });
    if (span == m_spans.begin()) return std::nullopt;
    --span;
    if (flat >= span->begin + span->count) return std::nullopt;
    return ui::IndexPath{long(span - m_spans.begin()), long(flat - span->begin)};
}

std::optional<ui::IndexPath>
FetchedResultsController::indexPathForObject(const store::ObjectPtr& object) const {
    // A linear scan comparing keys, so a saved object matches its row by row number whether or not
    // that row was made, and whichever instance of it is passed.
    if (!object) return std::nullopt;
    const RowKey wanted = keyOf(0, object);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (keyOf(m_entries[i].rowID, m_entries[i].object) == wanted) return indexPathOf(i);
    return std::nullopt;
}

// An expired or empty pointer counts as no delegate and removes the observer; otherwise observing
// starts, at most once.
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
    m_observer = context->addObjectsDidChangeObserver(
        [this](const store::ChangeSet& changes) { contextDidChange(changes); });
}

void FetchedResultsController::stopObserving() {
    if (!m_observer) return;
    if (auto context = m_context.lock()) context->removeObserver(*m_observer);
    m_observer.reset();
}

// Does nothing without a live delegate and context, or when no inserted, updated or deleted object
// is of the request's entity (or, with includesSubentities, a kind of it).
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

    auto fetched = load(*context);
    if (!fetched) return; // keep showing what was there; the next change tries again
    // The rows as they were; the rows as they are now (a delegate may fetch again from inside its
    // calls, so the report walks its own copies).
    const std::vector<Entry> beforeRows = std::move(m_entries);
    const std::vector<Span> beforeSpans = std::move(m_spans);
    // The controller holds the new list before any delegate call, so lookups made from inside the
    // report answer with new positions; m_sections is dropped so that sections() rebuilds.
    m_entries = fetched->entries;
    m_spans = fetched->spans;
    m_sections.reset();
    const std::vector<Span>& afterSpans = fetched->spans;
    std::vector<Entry> afterRows = fetched->entries;

    // The objects of the changes stand in for rows of the list before that were never made (a
    // deleted row can no longer be made from the store).
    std::map<RowKey, store::ObjectPtr> changed;
    for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
        for (const auto& o : *list)
            changed.emplace(keyOf(0, o), o);
    std::set<RowKey> updated;
    for (const auto& o : changes.updated)
        updated.insert(keyOf(0, o));

    auto positions = [](const std::vector<Entry>& rows, const std::vector<Span>& spans) {
        std::map<RowKey, ui::IndexPath> at;
        for (std::size_t s = 0; s < spans.size(); ++s)
            for (std::size_t r = 0; r < spans[s].count; ++r) {
                const Entry& e = rows[spans[s].begin + r];
                at[keyOf(e.rowID, e.object)] = ui::IndexPath{long(s), long(r)};
            }
        return at;
    };
    const auto oldAt = positions(beforeRows, beforeSpans), newAt = positions(afterRows, afterSpans);
    // Sections are matched by name, so a section present in both lists is never reported, even if
    // its index shifts.
    std::set<std::string> oldNames, newNames;
    for (const auto& s : beforeSpans)
        oldNames.insert(s.name);
    for (const auto& s : afterSpans)
        newNames.insert(s.name);

    // Gives a row of the old list its object: its own, else the changed object with its row
    // number, else one made from the store. With none of these the row goes unreported.
    auto objectBefore = [&](const Entry& e) -> store::ObjectPtr {
        if (e.object) return e.object;
        if (auto it = changed.find(keyOf(e.rowID, nullptr)); it != changed.end()) return it->second;
        auto made = context->objectWithRowID(m_request.entityName, e.rowID);
        return made ? *made : nullptr;
    };
    // Objects made here stay in afterRows, so a row asked for twice is made once; m_entries does
    // not receive them.
    auto objectNow = [&](std::size_t flat) -> store::ObjectPtr {
        Entry& e = afterRows[flat];
        if (!e.object && e.rowID != 0)
            if (auto made = context->objectWithRowID(m_request.entityName, e.rowID)) e.object = *made;
        return e.object;
    };
    auto sectionBefore = [&](const Span& span) {
        FetchedResultsSection section{span.name, {}};
        for (std::size_t i = span.begin; i < span.begin + span.count; ++i)
            if (auto o = objectBefore(beforeRows[i])) section.objects.push_back(std::move(o));
        return section;
    };
    auto sectionNow = [&](const Span& span) {
        FetchedResultsSection section{span.name, {}};
        for (std::size_t i = span.begin; i < span.begin + span.count; ++i)
            if (auto o = objectNow(i)) section.objects.push_back(std::move(o));
        return section;
    };

    // Batch order: removed sections at old indexes, new sections at new indexes, removed rows at
    // old paths, then inserted, updated and moved rows at new paths.
    delegate->controllerWillChangeContent(*this);
    for (std::size_t s = 0; s < beforeSpans.size(); ++s)
        if (!newNames.contains(beforeSpans[s].name))
            delegate->controllerDidChangeSection(*this, sectionBefore(beforeSpans[s]), long(s),
                                                 FetchedResultsChangeType::Delete);
    for (std::size_t s = 0; s < afterSpans.size(); ++s)
        if (!oldNames.contains(afterSpans[s].name))
            delegate->controllerDidChangeSection(*this, sectionNow(afterSpans[s]), long(s),
                                                 FetchedResultsChangeType::Insert);
    // A row counts as deleted when its key is missing from the new list, which also covers rows
    // that no longer match the predicate.
    for (const auto& entry : beforeRows) {
        const RowKey key = keyOf(entry.rowID, entry.object);
        if (newAt.contains(key)) continue;
        if (auto object = objectBefore(entry))
            delegate->controllerDidChangeObject(*this, object, oldAt.at(key),
                                                FetchedResultsChangeType::Delete, std::nullopt);
    }
    for (std::size_t s = 0; s < afterSpans.size(); ++s) {
        for (std::size_t r = 0; r < afterSpans[s].count; ++r) {
            const std::size_t flat = afterSpans[s].begin + r;
            const Entry entry = afterRows[flat];
            const RowKey key = keyOf(entry.rowID, entry.object);
            const ui::IndexPath now{long(s), long(r)};
            auto old = oldAt.find(key);
            // For example, a changed word going from (0, 3) to (0, 0) is reported as a Move, and
            // one staying at (0, 3) as an Update; a row new to the list is an Insert with no old
            // path.
            if (old == oldAt.end()) {
                if (auto object = objectNow(flat))
                    delegate->controllerDidChangeObject(*this, object, std::nullopt,
                                                        FetchedResultsChangeType::Insert, now);
            } else if (updated.contains(key)) {
                // Objects that did not change keep their order among themselves; only changed ones
                // can have moved relative to the rest.
                if (auto object = objectNow(flat))
                    delegate->controllerDidChangeObject(*this, object, old->second,
                                                        old->second == now ? FetchedResultsChangeType::Update
                                                                           : FetchedResultsChangeType::Move,
                                                        now);
            }
        }
    }
    delegate->controllerDidChangeContent(*this);
}
