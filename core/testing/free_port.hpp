// A loopback port nobody listens on at this moment, for a program that cannot be told to take
// port 0 and name the one it got. Another program may take it before that one binds it, so a
// test that can use port 0 should.
#pragma once

namespace orvel::testing {

// 0 when the system would not give one.
int free_loopback_port();

}  // namespace orvel::testing
