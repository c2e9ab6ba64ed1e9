#pragma once

namespace bench {

// Each prints its figures on standard output and returns the process exit status.
int sign_in_bench();  // sign-in time, plugin and direct client, three roster sizes
int latency_bench();  // incoming message latency, idle worker and 50 accounts signed in
int idle_bench();     // CPU time and wake-ups of idle network objects
int memory_bench();   // resident memory per signed-in account with 1,000 contacts
int codec_bench();    // framer, MIME and service-reply readers on recorded traffic

} // namespace bench
