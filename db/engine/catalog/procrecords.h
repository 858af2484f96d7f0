// The front end's records of procedure and trigger bodies (procstmt.h), as
// the catalog reads them: its header is read into a namespace of its own and
// the records the catalog uses are named from there.
#pragma once
#include "engine/sql/ptree.h"

namespace front {
#include "engine/sql/procstmt.h"
}

using front::CaseRecord;
using front::CompoundRecord;
using front::CorrelationColumn;
using front::DeclarationRecord;
using front::ForRecord;
using front::HandlerRecord;
using front::IfRecord;
using front::LoopRecord;
using front::ParamColumnDef;
using front::ProcedureRecord;
using front::TriggerCorrelation;
using front::TriggerRecord;
using front::WhenPart;
