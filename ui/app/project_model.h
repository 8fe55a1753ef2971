#pragma once
// The product list (`project_assets`): ProjectAsset records kept as ordered JSON in one list that the
// window, the staging tab and the studio share in place. Every change of the list's shape goes
// through here and is announced, so pages refresh from the model and never from each other's
// widgets. Pages write the keys they own straight into the shared records.
#include "core/base/json_io.h"

#include <QObject>

#include <memory>
#include <vector>

namespace brelvik {

class ProjectModel : public QObject {
    Q_OBJECT
public:
    explicit ProjectModel(QObject* parent = nullptr);

    // The one list; its identity never changes, so a page may hold it across resets.
    const std::shared_ptr<Json>& shared() const { return list_; }
    const Json& products() const { return *list_; }
    int size() const { return static_cast<int>(list_->size()); }
    bool valid_index(int index) const { return index >= 0 && index < size(); }
    // The record at `index`; the caller checks valid_index() first. Never hold the reference
    // across an event pump or a timer.
    Json& at(int index) { return (*list_)[static_cast<size_t>(index)]; }
    const Json& at(int index) const { return (*list_)[static_cast<size_t>(index)]; }

    void append(Json product);
    void insert(int index, Json product);
    void remove(int index);
    // Replaces every record in place (a session restore, a new session).
    void reset(Json products);
    void clear() { reset(Json::array()); }
    // For key writes that other pages should hear of.
    void notify_changed(int index);

    // A token that stays with the record at `index` while others are added or removed, for views
    // whose rows stand for records: two products may share an `id`. 0 for no record.
    quint64 identity(int index) const;
    // Where the record with that token is now; -1 once it is gone.
    int index_of_identity(quint64 identity) const;

signals:
    void product_added(int index);
    void product_removed(int index);
    void product_changed(int index);
    void products_reset();
    // Any of the above.
    void changed();

private:
    // Records put into the list without the model get tokens of their own, extra ones are dropped.
    void sync_identities() const;

    std::shared_ptr<Json> list_;
    mutable std::vector<quint64> identities_;  // one per record, in list order
    mutable quint64 next_identity_ = 1;
};

}  // namespace brelvik
