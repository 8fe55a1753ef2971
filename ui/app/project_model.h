#pragma once
// The product list (`project_assets`): ProjectAsset records kept as ordered JSON in one list that the
// window, the staging tab and the studio share in place. Every change of the list's shape goes
// through here and is announced, so pages refresh from the model and never from each other's
// widgets. Pages write the keys they own straight into the shared records.
#include "core/base/json_io.h"

#include <QObject>

#include <memory>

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

signals:
    void product_added(int index);
    void product_removed(int index);
    void product_changed(int index);
    void products_reset();
    // Any of the above.
    void changed();

private:
    std::shared_ptr<Json> list_;
};

}  // namespace brelvik
