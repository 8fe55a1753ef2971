#include "ui/app/project_model.h"

#include <algorithm>

namespace brelvik {

ProjectModel::ProjectModel(QObject* parent) : QObject(parent), list_(std::make_shared<Json>(Json::array())) {}

void ProjectModel::append(Json product) { insert(size(), std::move(product)); }

void ProjectModel::insert(int index, Json product) {
    index = std::clamp(index, 0, size());
    list_->insert(list_->begin() + index, std::move(product));
    emit product_added(index);
    emit changed();
}

void ProjectModel::remove(int index) {
    if (!valid_index(index)) return;
    list_->erase(list_->begin() + index);
    emit product_removed(index);
    emit changed();
}

void ProjectModel::reset(Json products) {
    *list_ = products.is_array() ? std::move(products) : Json::array();
    emit products_reset();
    emit changed();
}

void ProjectModel::notify_changed(int index) {
    if (!valid_index(index)) return;
    emit product_changed(index);
    emit changed();
}

}  // namespace brelvik
