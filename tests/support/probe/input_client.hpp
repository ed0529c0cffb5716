#pragma once

namespace norvala::testing {

// The body of `x11-probe --input`; its exit status.
int run_input_client();

}  // namespace norvala::testing
