#pragma once
// Where a new agent starts from; the record is read by the dispatch.
#include "app/command_records.h"
