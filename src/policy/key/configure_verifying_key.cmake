# Writes the verifying-key unit from the public half that a key pair file holds.
#   cmake -DPUBLIC_FILE=... -DTEMPLATE=... -DOUTPUT=... -P configure_verifying_key.cmake
file(READ ${PUBLIC_FILE} NORVALA_VERIFYING_KEY_HEX)
string(STRIP "${NORVALA_VERIFYING_KEY_HEX}" NORVALA_VERIFYING_KEY_HEX)
string(TOLOWER "${NORVALA_VERIFYING_KEY_HEX}" NORVALA_VERIFYING_KEY_HEX)
if(NOT NORVALA_VERIFYING_KEY_HEX MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "${PUBLIC_FILE} does not hold a hexadecimal public key")
endif()
string(LENGTH "${NORVALA_VERIFYING_KEY_HEX}" length)
if(NOT length EQUAL 64)
  message(FATAL_ERROR "${PUBLIC_FILE} does not hold 64 hexadecimal digits")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
