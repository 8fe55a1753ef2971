#pragma once
// A preset catalogue of the test's own in a private resources folder; the program's folder again
// afterwards.
#include "core/material/material_presets_catalog.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace brelvik::test {

class PresetCatalogueFixture : public ::testing::Test {
protected:
    QTemporaryDir resources;

    void SetUp() override { set_material_presets_resources_dir(resources.path()); }
    void TearDown() override { set_material_presets_resources_dir({}); }

    // Writes the catalogue and forgets the cached one, as a restart would.
    void use_catalogue(const std::string& text) {
        write_file(resources.filePath("material_presets.json"), text);
        set_material_presets_resources_dir(resources.path());
    }
};

}  // namespace brelvik::test
