# Checks a signing certificate and its key when the build is configured, so that a signature the
# clients would not trust stops the build instead of reaching the users.
#   check_signing_certificate(OUT_VAR WHAT CERT_SETTING KEY_SETTING PURPOSE...)
# WHAT names the signature in the messages; the two settings name the certificate's and the key's
# files, of which at least one is set; the certificate must list one of the PURPOSEs, as openssl
# names them ("Code Signing", "TLS Web Server Authentication"). OUT_VAR receives what the
# administrator needs to know of it: subject, SHA-1 thumbprint and expiry.
function(check_signing_certificate out_var what cert_setting key_setting)
    set(cert "${${cert_setting}}")
    set(key "${${key_setting}}")
    set(purposes ${ARGN})
    if(NOT cert OR NOT key)
        message(FATAL_ERROR "${what} needs both ${cert_setting} and ${key_setting}; "
                            "set both, or both empty to switch it off")
    endif()
    find_program(LAUNCHER_OPENSSL openssl)
    if(NOT LAUNCHER_OPENSSL)
        message(FATAL_ERROR "${what}: signing needs the openssl command")
    endif()
    foreach(file IN ITEMS "${cert}" "${key}")
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${what}: ${file} does not exist")
        endif()
    endforeach()

    # The first certificate in the file is the one that signs; any after it are its chain.
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout -nameopt RFC2253 -subject
            -fingerprint -sha1 -enddate -text
        OUTPUT_VARIABLE details ERROR_VARIABLE error RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${what}: ${cert} is not a PEM certificate: ${error}")
    endif()
    string(REGEX MATCH "subject=([^\n]*)" ignored "${details}")
    set(subject "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Fingerprint=([0-9A-F:]*)" ignored "${details}")
    string(REPLACE ":" "" thumbprint "${CMAKE_MATCH_1}")
    string(REGEX MATCH "notAfter=([^\n]*)" ignored "${details}")
    set(expiry "${CMAKE_MATCH_1}")
    string(REGEX MATCH "X509v3 Extended Key Usage:[^\n]*\n *([^\n]*)" ignored "${details}")
    set(listed "${CMAKE_MATCH_1}")

    # What clients accept in .rdp signatures beyond RSA is unknown, so RSA for both.
    if(NOT details MATCHES "Public Key Algorithm: rsaEncryption")
        message(FATAL_ERROR "${what}: the key of ${subject} is not RSA; use an RSA certificate")
    endif()
    set(allowed FALSE)
    foreach(purpose IN LISTS purposes)
        if(listed MATCHES "(^|, )${purpose}(,|$)")
            set(allowed TRUE)
        endif()
    endforeach()
    if(NOT allowed)
        string(REPLACE ";" " or " needed "${purposes}")
        if(NOT listed)
            set(listed "none")
        endif()
        message(FATAL_ERROR "${what}: ${subject} is not for ${needed} (its purposes: ${listed}); "
                            "use a certificate issued for ${needed}")
    endif()
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout -checkend 0
        OUTPUT_QUIET RESULT_VARIABLE expired)
    if(expired)
        message(FATAL_ERROR "${what}: ${subject} expired on ${expiry}; renew it")
    endif()
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout -pubkey
        OUTPUT_VARIABLE certificate_key RESULT_VARIABLE failed)
    # An empty pass phrase: an encrypted key fails here rather than asking for one.
    execute_process(COMMAND ${LAUNCHER_OPENSSL} pkey -in ${key} -pubout -passin pass:
        OUTPUT_VARIABLE private_key ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${what}: ${key} is not an unencrypted PEM private key")
    endif()
    if(NOT certificate_key STREQUAL private_key)
        message(FATAL_ERROR "${what}: ${key} is not the key of ${subject}")
    endif()

    set(${out_var} "${subject}, SHA-1 thumbprint ${thumbprint}, expires ${expiry}" PARENT_SCOPE)
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout -checkend 2592000
        OUTPUT_QUIET RESULT_VARIABLE expiring)
    if(expiring)
        message(WARNING "${what}: ${subject} expires in less than 30 days, on ${expiry}; renew it")
    endif()
endfunction()
