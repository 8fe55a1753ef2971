#pragma once
// An export job file as the export and batch commands read it: the artwork, the layers and the
// scene export's arguments, with paths relative to the job file's folder made absolute.
#include "core/base/json_io.h"
#include "core/export/pbr_exporter.h"

#include <QString>

namespace brelvik::cli {

struct ExportJobFile {
    QString pdf_path;  // absolute
    Json layers = Json::array();
    SceneExportArgs args;  // without scene folder, output folder and status callback
};

// Throws "bad job: …" for a job the commands cannot run; read errors as the JSON reader gives them.
ExportJobFile read_export_job(const QString& path);

}  // namespace brelvik::cli
