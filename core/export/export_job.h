#pragma once
// The export job: one product's scene export as a JSON record (the form the engine's command line
// and the host bridge hand over), read into the export's arguments with every value checked.
#include "core/base/json_fwd.h"
#include "core/export/pbr_exporter.h"

#include <QDir>
#include <QString>

#include <stdexcept>

namespace brelvik {

class ExportJobError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExportJobFile {
    QString pdf_path;  // absolute
    Json layers;       // `layers_for_export`, with their file paths made absolute
    SceneExportArgs args;
};

// Paths in the job may be relative to `base`, the job file's folder. Throws ExportJobError
// ("bad job: " and the key with what is wrong with it).
ExportJobFile read_export_job(const Json& job, const QDir& base);

}  // namespace brelvik
