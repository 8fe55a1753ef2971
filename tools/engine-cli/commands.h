#pragma once
// Commands of quorvane-engine. Each takes the arguments after its name and returns the exit status;
// failures are thrown as exceptions and printed by main as "error: " + reason.
#include "core/export/export_job.h"

#include <QStringList>

namespace brelvik::cli {

int cmd_analyse(const QStringList& args);
int cmd_mask(const QStringList& args);
int cmd_base(const QStringList& args);
int cmd_export(const QStringList& args);
int cmd_model(const QStringList& args);
int cmd_batch(const QStringList& args);

// Shared argument helpers.
QString take_option(QStringList& args,
                    const QString& name);          // "--name VALUE" removed from args; empty if absent
void require_no_options(const QStringList& args);  // throws on a leftover "--..." argument
// An export job file, paths in it relative to its folder. Throws "bad job: …" or the reader's error.
ExportJobFile read_export_job_file(const QString& path);

}  // namespace brelvik::cli
