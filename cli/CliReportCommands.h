// kestrin-cli report: the yield report of the traceability store.
#pragma once

// The help's paragraphs of the report command.
extern const char* const ReportDetails;
