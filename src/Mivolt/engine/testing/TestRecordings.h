#pragma once

// What tests ask of the process's recordings, which no user of the SDK needs to know.
namespace TestRecordings {

// How many released recordings are still being closed in the background: a test waits for none
// before the next one, so that no file closes while another test records.
int endingInBackground();

} // namespace TestRecordings
