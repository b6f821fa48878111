// What the journal offers.
#pragma once
