# Checks a signing certificate and its key, so that a signature the clients would not trust stops
# the build instead of reaching the users: when the build is configured, and again each time the
# build signs, since the files may have been replaced or the certificate may have expired since.
#
# The certificate is a PEM file (the signing certificate first, then its chain; it may hold the
# key too) or a .pfx/.p12 file. The key is a PEM file, a PKCS#11 URI (a key on a token or an HSM,
# whose library LAUNCHER_PKCS11_MODULE names), or nothing for a .pfx, which holds its own. The
# token's PIN and the .pfx's password come from the environment (LAUNCHER_PKCS11_PIN,
# LAUNCHER_PFX_PASSWORD) and reach openssl by its env: form, never on a command line.
#
#   check_signing_certificate(OUT_VAR WHAT CERT_SETTING KEY_SETTING PURPOSE...)
# checks the settings when configuring. WHAT names the signature in the messages; the two settings
# name the certificate and the key; the certificate must list one of the PURPOSEs, as openssl names
# them ("Code Signing", "TLS Web Server Authentication"). OUT_VAR receives what the administrator
# needs to know of it: subject, SHA-1 thumbprint and expiry.
#
#   cmake -DWHAT= -DCERT= -DKEY= -DLAUNCHER_PKCS11_MODULE= -DPURPOSES=A|B -DWORK= -P signing_certificate.cmake
# checks the files when the build signs and prints that line again. Both leave in their folder
# (WORK here) certs.pem: the signing certificate, then its chain upward, all that a signature
# embeds; signer.pem, the first of them; and top.pem, the last.

# pem, pfx or token: how KEY (and CERT) are to be read.
function(signing_key_kind out_var cert key)
    if(key MATCHES "^pkcs11:")
        set(${out_var} token PARENT_SCOPE)
    elseif(NOT key AND cert MATCHES "\\.([pP][fF][xX]|[pP]12)$")
        set(${out_var} pfx PARENT_SCOPE)
    else()
        set(${out_var} pem PARENT_SCOPE)
    endif()
endfunction()

# The files that signing with cert and key reads: the certificate, and the key when it is a file.
function(signing_files out_var cert key)
    signing_key_kind(kind "${cert}" "${key}")
    set(files "${cert}")
    if(kind STREQUAL "pem")
        list(APPEND files "${key}")
    endif()
    set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

# Stops when a key setting is a PKCS#11 URI that holds the PIN (pin-value, pin-source), which would
# stand in the build's files and command lines. CMake keeps a -D value in its cache even when
# configuring stops, so every such setting is emptied there first.
function(refuse_pkcs11_pins)
    set(refused "")
    foreach(setting IN LISTS ARGN)
        if("${${setting}}" MATCHES "^pkcs11:.*[;?]pin-(value|source)=")
            set_property(CACHE ${setting} PROPERTY VALUE "")
            list(APPEND refused ${setting})
        endif()
    endforeach()
    if(refused)
        list(JOIN refused " and " refused)
        message(FATAL_ERROR "The PKCS#11 URI in ${refused} holds the PIN (pin-value or pin-source), which every "
                            "user of the machine could read in the build's files; give the URI without it, and the "
                            "PIN through LAUNCHER_PKCS11_PIN in the environment")
    endif()
endfunction()

function(check_signing_certificate out_var what cert_setting key_setting)
    set(cert "${${cert_setting}}")
    set(key "${${key_setting}}")
    signing_key_kind(cert_kind "${cert}" "")
    if(cert_kind STREQUAL "pfx")
        if(key)
            message(FATAL_ERROR "${what}: ${cert} holds its own key; leave ${key_setting} empty")
        endif()
    elseif(NOT cert OR NOT key)
        message(FATAL_ERROR "${what} needs both ${cert_setting} and ${key_setting} (or a .pfx file as "
                            "${cert_setting} alone); set both, or both empty to switch it off")
    endif()
    if(key MATCHES "^pkcs11:" AND NOT LAUNCHER_PKCS11_MODULE)
        message(FATAL_ERROR "${what}: ${key_setting} is a PKCS#11 URI; set LAUNCHER_PKCS11_MODULE to the "
                            "token's PKCS#11 library")
    endif()
    check_signing_files(certificate "${what}" "${cert}" "${key}" ${CMAKE_BINARY_DIR}/CMakeFiles/signing-check ${ARGN})
    set(${out_var} "${certificate}" PARENT_SCOPE)
endfunction()

# Sets public_key in the caller to the public half of the key that signs, in PEM, or stops.
macro(read_signing_key)
    if(kind STREQUAL "pfx")
        # The key goes from one openssl to the other through a pipe, never into a file.
        execute_process(COMMAND ${LAUNCHER_OPENSSL} pkcs12 -in ${cert} -nocerts -nodes
                -passin env:LAUNCHER_PFX_PASSWORD
            COMMAND ${LAUNCHER_OPENSSL} pkey -pubout
            OUTPUT_VARIABLE public_key ERROR_VARIABLE error RESULTS_VARIABLE results)
        if(NOT results STREQUAL "0;0")
            message(FATAL_ERROR "${what}: ${cert} holds no private key: ${error}")
        endif()
    elseif(kind STREQUAL "token")
        if(NOT DEFINED ENV{LAUNCHER_PKCS11_PIN})
            message(FATAL_ERROR "${what}: set LAUNCHER_PKCS11_PIN in the environment to the PIN of the "
                                "token that holds ${key}")
        endif()
        if(NOT EXISTS "${LAUNCHER_PKCS11_MODULE}")
            message(FATAL_ERROR "${what}: the PKCS#11 module ${LAUNCHER_PKCS11_MODULE} does not exist")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E env PKCS11_MODULE_PATH=${LAUNCHER_PKCS11_MODULE}
                ${LAUNCHER_OPENSSL} pkey -engine pkcs11 -inform engine -in "${key}"
                -passin env:LAUNCHER_PKCS11_PIN -pubout
            OUTPUT_VARIABLE public_key ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed)
            if(error MATCHES "invalid engine|could not load the shared library")
                set(reason "openssl has no PKCS#11 engine (apt-get install libengine-pkcs11-openssl)")
            elseif(error MATCHES "Unable to load")
                set(reason "the PKCS#11 module ${LAUNCHER_PKCS11_MODULE} does not load")
            elseif(error MATCHES "No matching initialized token")
                set(reason "no token of ${LAUNCHER_PKCS11_MODULE} matches ${key}")
            elseif(error MATCHES "PIN incorrect|PIN_INCORRECT|PIN locked|PIN_LOCKED")
                set(reason "the token refused the PIN in LAUNCHER_PKCS11_PIN")
            elseif(error MATCHES "object not found|was not found")
                set(reason "the token holds no private key that ${key} names")
            else()
                set(reason "cannot read the key ${key}")
            endif()
            message(FATAL_ERROR "${what}: ${reason}: ${error}")
        endif()
    else()
        # An empty pass phrase: an encrypted key fails here rather than asking for one.
        execute_process(COMMAND ${LAUNCHER_OPENSSL} pkey -in ${key} -pubout -passin pass:
            OUTPUT_VARIABLE public_key ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed)
            file(STRINGS ${key} encrypted REGEX "ENCRYPTED")
            if(encrypted)
                string(APPEND error "It is encrypted: write it unencrypted, somewhere only the build can read, "
                    "with\n  openssl pkey -in ${key} -out /secure/unencrypted.key\n")
            endif()
            message(FATAL_ERROR "${what}: ${key} is not an unencrypted PEM private key: ${error}")
        endif()
    endif()
endmacro()

# A warning in CMake's form when configuring; a line of the build's output when the build signs.
function(signing_warning text)
    if(CMAKE_SCRIPT_MODE_FILE)
        message(STATUS "warning: ${text}")
    else()
        message(WARNING "${text}")
    endif()
endfunction()

# openssl x509 -noout OPTION... on one PEM certificate; OUT_VAR receives what it prints.
function(x509 out_var pem)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${pem}"
        COMMAND ${LAUNCHER_OPENSSL} x509 -noout -nameopt RFC2253 ${ARGN}
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# Whether PEM is self-signed: its issuer is its subject, and its own key verifies its signature.
function(self_signed out_var pem dir)
    x509(names "${pem}" -subject -issuer)
    set(${out_var} FALSE PARENT_SCOPE)
    if(names MATCHES "^subject=([^\n]*)\nissuer=([^\n]*)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
        file(WRITE ${dir}/self.pem "${pem}\n")
        execute_process(COMMAND ${LAUNCHER_OPENSSL} verify -no-CApath -check_ss_sig -no_check_time
                -CAfile ${dir}/self.pem ${dir}/self.pem
            OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed)
            set(${out_var} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()

# The checks themselves, on the values of the settings. DIR receives certs.pem (the signing
# certificate, then its chain upward) and the checks' own files, certificates only.
function(check_signing_files out_var what cert key dir)
    set(purposes ${ARGN})
    find_program(LAUNCHER_OPENSSL openssl)
    if(NOT LAUNCHER_OPENSSL)
        message(FATAL_ERROR "${what}: signing needs the openssl command")
    endif()
    signing_key_kind(kind "${cert}" "${key}")
    signing_files(files "${cert}" "${key}")
    foreach(file IN LISTS files)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${what}: ${file} does not exist")
        endif()
    endforeach()
    file(MAKE_DIRECTORY ${dir})

    # Every certificate in the file, and the public half of the key that signs.
    if(kind STREQUAL "pfx")
        if(NOT DEFINED ENV{LAUNCHER_PFX_PASSWORD})
            message(FATAL_ERROR "${what}: set LAUNCHER_PFX_PASSWORD in the environment to the password of ${cert}")
        endif()
        execute_process(COMMAND ${LAUNCHER_OPENSSL} pkcs12 -in ${cert} -nokeys -passin env:LAUNCHER_PFX_PASSWORD
            OUTPUT_VARIABLE certificates ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed AND error MATCHES "unsupported")
            string(CONCAT text "${what}: ${cert} is encrypted with an old cipher (RC2) that openssl 3 reads only "
                "with its legacy provider: export it again with AES, or write its certificates and key to one "
                "PEM file, only the build can read, with\n  openssl pkcs12 -legacy -in ${cert} -nodes -out "
                "/secure/signing.pem\nand give that file as both certificate and key. ${error}")
            message(FATAL_ERROR "${text}")
        elseif(failed)
            message(FATAL_ERROR "${what}: the password in LAUNCHER_PFX_PASSWORD does not open ${cert}: ${error}")
        endif()
        read_signing_key()
    else()
        execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout
            ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${what}: ${cert} is not a PEM certificate: ${error}")
        endif()
        file(READ ${cert} certificates)
        read_signing_key()
    endif()
    string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----" certificates
        "${certificates}")

    # The signing certificate: in a .pfx, the one that holds the key's public half, whatever the
    # file's attributes say; in a PEM file, the first, any after it being its chain.
    set(signer "")
    if(kind STREQUAL "pfx")
        foreach(pem IN LISTS certificates)
            x509(certificate_key "${pem}" -pubkey)
            if("${certificate_key}\n" STREQUAL public_key)
                set(signer "${pem}")
                break()
            endif()
        endforeach()
        if(NOT signer)
            message(FATAL_ERROR "${what}: ${cert} holds no certificate for its key")
        endif()
    else()
        list(GET certificates 0 signer)
    endif()
    x509(subject "${signer}" -subject)
    string(REGEX REPLACE "^subject=" "" subject "${subject}")
    x509(thumbprint "${signer}" -fingerprint -sha1)
    string(REGEX REPLACE "^.*=|:" "" thumbprint "${thumbprint}")
    x509(expiry "${signer}" -enddate)
    string(REGEX REPLACE "^notAfter=" "" expiry "${expiry}")
    x509(extensions "${signer}" -ext basicConstraints,keyUsage,extendedKeyUsage)
    string(REGEX MATCH "Extended Key Usage:[^\n]*\n *([^\n]*)" ignored "${extensions}")
    set(listed "${CMAKE_MATCH_1}")
    string(REGEX MATCH "X509v3 Key Usage:[^\n]*\n *([^\n]*)" ignored "${extensions}")
    set(key_usage "${CMAKE_MATCH_1}")
    x509(details "${signer}" -text)
    self_signed(signer_self_signed "${signer}" ${dir})

    # A CA's own certificate signs certificates, not files, unless it is a root of its own: the
    # self-signed certificate that openssl req -x509 makes, which clients trust by its thumbprint.
    if(extensions MATCHES "CA:TRUE")
        list(LENGTH certificates count)
        if(signer_self_signed)
            message(STATUS "${what}: note: ${subject} is self-signed and a CA's (CA:TRUE): clients trust its "
                           "signatures once it is among their trusted roots or its thumbprint in their policy")
        elseif(count GREATER 1 AND NOT kind STREQUAL "pfx")
            message(FATAL_ERROR "${what}: the signing certificate must come first in ${cert}, before its "
                                "chain; it starts with ${subject}, a CA certificate (CA:TRUE), which cannot sign files")
        else()
            message(FATAL_ERROR "${what}: ${subject} is a CA certificate (CA:TRUE), which cannot sign files; "
                                "use the signing certificate it issued")
        endif()
    endif()
    # What clients accept in .rdp signatures beyond RSA is unknown, so RSA for both.
    if(NOT details MATCHES "Public Key Algorithm: rsaEncryption")
        message(FATAL_ERROR "${what}: the key of ${subject} is not RSA; use an RSA certificate")
    endif()
    if(key_usage AND NOT key_usage MATCHES "Digital Signature")
        message(FATAL_ERROR "${what}: ${subject} may not sign (its key usage: ${key_usage}); use a certificate "
                            "whose key usage includes Digital Signature")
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
    x509(certificate_key "${signer}" -pubkey)
    if(NOT "${certificate_key}\n" STREQUAL public_key)
        message(FATAL_ERROR "${what}: ${key} is not the key of ${subject}")
    endif()

    # The chain: from the signing certificate upward, each certificate issued by the next, up to a
    # root or as far as the file goes. Any other certificate stays out of the signatures.
    set(chain "${signer}")
    list(REMOVE_ITEM certificates "${signer}")
    set(current "${signer}")
    set(current_self_signed ${signer_self_signed})
    while(NOT current_self_signed)
        x509(issuer "${current}" -issuer)
        string(REGEX REPLACE "^issuer=" "subject=" issuer "${issuer}")
        file(WRITE ${dir}/issued.pem "${current}\n")
        set(next "")
        foreach(pem IN LISTS certificates)
            x509(candidate "${pem}" -subject)
            if(candidate STREQUAL issuer)
                file(WRITE ${dir}/issuer.pem "${pem}\n")
                execute_process(COMMAND ${LAUNCHER_OPENSSL} verify -no-CApath -partial_chain -no_check_time
                        -CAfile ${dir}/issuer.pem ${dir}/issued.pem
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
                if(NOT failed)
                    set(next "${pem}")
                    break()
                endif()
            endif()
        endforeach()
        if(NOT next)
            break()
        endif()
        list(APPEND chain "${next}")
        list(REMOVE_ITEM certificates "${next}")
        set(current "${next}")
        self_signed(current_self_signed "${current}" ${dir})
    endwhile()
    if(certificates)
        set(names "")
        foreach(pem IN LISTS certificates)
            x509(name "${pem}" -subject)
            string(REGEX REPLACE "^subject=" "" name "${name}")
            list(APPEND names "${name}")
        endforeach()
        list(JOIN names "; " names)
        string(CONCAT text "${what}: ${cert} holds certificates outside the chain of ${subject}, which the "
            "signatures leave out: ${names}")
        signing_warning("${text}")
    endif()
    list(JOIN chain "\n" certs)
    file(WRITE ${dir}/certs.pem "${certs}\n")

    # The dates, of the signing certificate and of its chain, as openssl verifies them now; the chain
    # ends at its top, which need not be a root here.
    list(POP_BACK chain top)
    file(WRITE ${dir}/top.pem "${top}\n")
    file(WRITE ${dir}/signer.pem "${signer}\n")
    set(untrusted "")
    if(chain)
        list(JOIN chain "\n" below_top)
        file(WRITE ${dir}/below-top.pem "${below_top}\n")
        set(untrusted -untrusted ${dir}/below-top.pem)
    endif()
    execute_process(COMMAND ${LAUNCHER_OPENSSL} verify -no-CApath -partial_chain -CAfile ${dir}/top.pem
            ${untrusted} ${dir}/signer.pem
        OUTPUT_VARIABLE verified ERROR_VARIABLE verified RESULT_VARIABLE failed)
    if(verified MATCHES "error 10 at 0 depth")
        message(FATAL_ERROR "${what}: ${subject} expired on ${expiry}; renew it")
    elseif(verified MATCHES "error 9 at 0 depth")
        x509(start "${signer}" -startdate)
        string(REGEX REPLACE "^notBefore=" "" start "${start}")
        message(FATAL_ERROR "${what}: ${subject} is not valid until ${start}; wait until then, or keep "
                            "signing with the certificate it replaces")
    elseif(failed)
        message(FATAL_ERROR "${what}: the chain of ${subject} in ${cert} does not verify: ${verified}")
    endif()

    set(${out_var} "${subject}, SHA-1 thumbprint ${thumbprint}, expires ${expiry}" PARENT_SCOPE)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${signer}"
        COMMAND ${LAUNCHER_OPENSSL} x509 -noout -checkend 2592000
        OUTPUT_QUIET RESULTS_VARIABLE expiring)
    if(NOT expiring STREQUAL "0;0")
        signing_warning("${what}: ${subject} expires in less than 30 days, on ${expiry}; renew it")
    endif()
    string(REGEX MATCH "Public-Key: \\(([0-9]+) bit\\)" ignored "${details}")
    if(purposes STREQUAL "Code Signing" AND CMAKE_MATCH_1 LESS 3072)
        string(CONCAT text "${what}: the RSA key of ${subject} has ${CMAKE_MATCH_1} bits; public CAs issue "
            "code-signing certificates with 3072 bits or more")
        signing_warning("${text}")
    endif()
    if(details MATCHES "Signature Algorithm: sha1With")
        string(CONCAT text "${what}: ${subject} is signed with SHA-1, which Windows no longer trusts; ask the CA "
            "for a certificate signed with SHA-256")
        signing_warning("${text}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    string(REPLACE "|" ";" PURPOSES "${PURPOSES}")
    check_signing_files(certificate "${WHAT}" "${CERT}" "${KEY}" "${WORK}" ${PURPOSES})
    message(STATUS "${WHAT}: ${certificate}")
endif()
