/*
 * Keeps the shared product list and a parallel vector of tokens in step, and announces each change
 * made through it. The changing methods bring the tokens level with the list first, then alter
 * both at the same index and emit last, so a slot sees a finished state. Each change sends its
 * specific signal and then the general one. The token lookups also sync first, because a page
 * holding the shared list can add or drop records without the model.
 */
#include "ui/app/project_model.h"

#include <algorithm>

namespace brelvik {

ProjectModel::ProjectModel(QObject* parent) : QObject(parent), list_(std::make_shared<Json>(Json::array())) {}

void ProjectModel::append(Json product) { insert(size(), std::move(product)); }

void ProjectModel::insert(int index, Json product) {
    index = std::clamp(index, 0, size());
    // Must run before the list grows: records added from outside would otherwise lack tokens, and
    // the insertion point below could lie past the end of the token vector.
    sync_identities();
    // Moved into place: the list's own insert copies even an rvalue, and a product with a large
    // mesh cache takes long to copy.
    if (!list_->is_array()) *list_ = Json::array();
    Json::array_t& items = list_->get_ref<Json::array_t&>();
    items.insert(items.begin() + index, std::move(product));
    identities_.insert(identities_.begin() + index, next_identity_++);
    emit product_added(index);
    emit changed();
}

void ProjectModel::remove(int index) {
    if (!valid_index(index)) return;
    sync_identities();
    list_->erase(list_->begin() + index);
    identities_.erase(identities_.begin() + index);
    emit product_removed(index);
    emit changed();
}

void ProjectModel::reset(Json products) {
    *list_ = products.is_array() ? std::move(products) : Json::array();
    // The counter is not restarted, so a token handed out before the reset finds nothing
    // afterwards instead of hitting an unrelated new record.
    identities_.clear();  // new records, new tokens
    sync_identities();
    emit products_reset();
    emit changed();
}

void ProjectModel::notify_changed(int index) {
    if (!valid_index(index)) return;
    emit product_changed(index);
    emit changed();
}

quint64 ProjectModel::identity(int index) const {
    if (!valid_index(index)) return 0;
    sync_identities();
    return identities_[static_cast<size_t>(index)];
}

int ProjectModel::index_of_identity(quint64 identity) const {
    // Tokens count up from 1, so the 0 that identity() gives for a bad index never names a record.
    if (identity == 0) return -1;
    sync_identities();
    const auto it = std::find(identities_.begin(), identities_.end(), identity);
    return it == identities_.end() ? -1 : static_cast<int>(it - identities_.begin());
}

void ProjectModel::sync_identities() const {
    const size_t n = list_->size();
    if (identities_.size() > n) identities_.resize(n);
    while (identities_.size() < n) identities_.push_back(next_identity_++);
}

}  // namespace brelvik
