// The script's ending: the error report and the closing of table and index.
#include "script.h"

namespace demo {

// Every number carries its leading blank (or minus) and trailing blank, so
// the texts need no blanks of their own: "I/O error 2 occured ( ... 2 )",
// "I/O error-2 occured ...".
void Script::Report() {
  if (vars.status == 0) return;
  vars.extendedError = korval::GetExtendedError(vars.errorClass, vars.action, vars.locus);
  console_.EndLine();
  console_.Write("I/O error");
  console_.WriteNumber(vars.status);
  console_.Write("occured ( extended info error:");
  console_.WriteNumber(vars.extendedError);
  console_.Write("class:");
  console_.WriteNumber(vars.errorClass);
  console_.Write("action:");
  console_.WriteNumber(vars.action);
  console_.Write("locus:");
  console_.WriteNumber(vars.locus);
  console_.WriteLine(")");
}

void Script::Close() {
  korval::CloseTable(vars.table);
  korval::CloseIndex(vars.index);
}

}  // namespace demo
