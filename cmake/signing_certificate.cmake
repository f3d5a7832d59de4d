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
# them ("Code Signing", "TLS Web Server Authentication"), or none at all. OUT_VAR receives what the
# administrator needs to know of it: subject, SHA-1 thumbprint and expiry.
#
#   cmake -DWHAT= -DCERT= -DKEY= -DLAUNCHER_PKCS11_MODULE= -DPURPOSES=A|B -DWORK= -P signing_certificate.cmake
# checks the files when the build signs and prints that line again. Both leave in their folder
# (WORK here) what a signing step needs, certificates only: certs.pem, the signing certificate and
# its chain upward, all that a signature embeds; signer.pem, the first of them; chain.pem, the
# others; top.pem, the last; anchor, the path of what the signed files are verified against; and
# thumbprint, the signer's SHA-1 thumbprint.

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

# TEXT with every %XX replaced by the byte it stands for.
function(percent_decode out_var text)
    set(decoded "")
    while(text MATCHES "^([^%]*)%([0-9A-Fa-f][0-9A-Fa-f])(.*)$")
        set(before "${CMAKE_MATCH_1}")
        set(text "${CMAKE_MATCH_3}")
        math(EXPR code "0x${CMAKE_MATCH_2}")
        set(character "")
        if(code GREATER 0)
            string(ASCII ${code} character)
        endif()
        string(APPEND decoded "${before}${character}")
    endwhile()
    set(${out_var} "${decoded}${text}" PARENT_SCOPE)
endfunction()

# The attribute names of a PKCS#11 URI, decoded and in lower case: those of its path, after
# "pkcs11:" and separated by ";", and those of its query, after "?" and separated by "&".
function(pkcs11_attribute_names out_var uri)
    string(REGEX MATCH "^[^:]*:(.*)$" ignored "${uri}")
    set(rest "${CMAKE_MATCH_1}")
    string(FIND "${rest}" "?" at)
    set(query "")
    if(at GREATER -1)
        math(EXPR after "${at} + 1")
        string(SUBSTRING "${rest}" ${after} -1 query)
        string(SUBSTRING "${rest}" 0 ${at} rest)
    endif()
    # The path's ";" already separates CMake's list items; the query's "&" is made to.
    string(REPLACE "&" ";" query "${query}")
    set(names "")
    foreach(attribute IN LISTS rest query)
        string(REGEX REPLACE "=.*" "" name "${attribute}")
        percent_decode(name "${name}")
        string(TOLOWER "${name}" name)
        list(APPEND names "${name}")
    endforeach()
    set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Stops when a key setting is a PKCS#11 URI that holds the PIN (pin-value, pin-source), which would
# stand in the build's files and command lines. CMake keeps a -D value in its cache even when
# configuring stops, so every such setting is emptied there first.
function(refuse_pkcs11_pins)
    set(refused "")
    foreach(setting IN LISTS ARGN)
        string(TOLOWER "${${setting}}" value)
        if(value MATCHES "^pkcs11:")
            pkcs11_attribute_names(names "${${setting}}")
            if("pin-value" IN_LIST names OR "pin-source" IN_LIST names)
                set_property(CACHE ${setting} PROPERTY VALUE "")
                list(APPEND refused ${setting})
            endif()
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

# A warning in CMake's form when configuring; a line of the build's output when the build signs.
function(signing_warning text)
    if(CMAKE_SCRIPT_MODE_FILE)
        message(STATUS "warning: ${text}")
    else()
        message(WARNING "${text}")
    endif()
endfunction()

# Reading the certificate source. openssl 3 reads a .pfx encrypted the old way (RC2, 3DES), as
# older Windows and `openssl pkcs12 -legacy` write them, only with its legacy provider: -legacy.

# The certificates of CERT, in PEM and in the file's order.
function(read_certificates out_var what kind cert)
    if(kind STREQUAL "pfx")
        if(NOT DEFINED ENV{LAUNCHER_PFX_PASSWORD})
            message(FATAL_ERROR "${what}: set LAUNCHER_PFX_PASSWORD in the environment to the password of ${cert}")
        endif()
        execute_process(COMMAND ${LAUNCHER_OPENSSL} pkcs12 -legacy -in ${cert} -nokeys
                -passin env:LAUNCHER_PFX_PASSWORD
            OUTPUT_VARIABLE certificates ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${what}: the password in LAUNCHER_PFX_PASSWORD does not open ${cert}: ${error}")
        endif()
    else()
        execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${cert} -noout
            ERROR_VARIABLE error RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${what}: ${cert} is not a PEM certificate: ${error}")
        endif()
        file(READ ${cert} certificates)
    endif()
    string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]*-----END CERTIFICATE-----" certificates
        "${certificates}")
    set(${out_var} "${certificates}" PARENT_SCOPE)
endfunction()

# The public half of the key that signs, in PEM: from the .pfx, from the token, or from the key file.
function(read_public_key out_var what kind cert key)
    if(kind STREQUAL "pfx")
        # The key goes from one openssl to the other through a pipe, never into a file.
        execute_process(COMMAND ${LAUNCHER_OPENSSL} pkcs12 -legacy -in ${cert} -nocerts -nodes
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
    set(${out_var} "${public_key}" PARENT_SCOPE)
endfunction()

# What openssl says of one certificate, read once: the lines subject=, issuer=, notBefore=,
# notAfter= and "sha1 Fingerprint=", its public key in PEM, then its whole text.
function(certificate_text out_var pem dir)
    file(WRITE ${dir}/certificate.pem "${pem}\n")
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${dir}/certificate.pem -noout -nameopt RFC2253
            -subject -issuer -startdate -enddate -fingerprint -sha1 -pubkey -text
        OUTPUT_VARIABLE text)
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The value of one of the first lines of a certificate's text (subject, issuer, notAfter...).
function(certificate_line out_var text name)
    string(REGEX MATCH "(^|\n)${name}=([^\n]*)" ignored "${text}")
    set(${out_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

function(certificate_public_key out_var text)
    string(REGEX MATCH "-----BEGIN PUBLIC KEY-----[^-]*-----END PUBLIC KEY-----\n" key "${text}")
    set(${out_var} "${key}" PARENT_SCOPE)
endfunction()

# The first line of an X509v3 extension's value ("Key Usage", "Extended Key Usage", "Basic
# Constraints"), empty when the certificate lacks it.
function(certificate_extension out_var text name)
    string(REGEX MATCH "\n *X509v3 ${name}:[^\n]*\n *([^\n]*)" ignored "${text}")
    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Whether PEM (with TEXT, its text) is self-signed: its issuer is its subject, and its own key
# verifies its signature. openssl verify would also want its key usage to allow signing
# certificates, which a certificate that signs files only need not.
function(self_signed out_var pem text dir)
    set(${out_var} FALSE PARENT_SCOPE)
    certificate_line(subject "${text}" subject)
    certificate_line(issuer "${text}" issuer)
    string(REGEX MATCH "Signature Algorithm: (sha|ecdsa-with-SHA)([0-9]+)" ignored "${text}")
    if(NOT subject STREQUAL issuer OR NOT CMAKE_MATCH_2)
        return()
    endif()
    set(digest -sha${CMAKE_MATCH_2})
    certificate_public_key(public_key "${text}")
    file(WRITE ${dir}/self.pem "${pem}\n")
    file(WRITE ${dir}/self-key.pem "${public_key}")
    # A certificate is a sequence of three: what is signed, the algorithm, the signature.
    execute_process(COMMAND ${LAUNCHER_OPENSSL} asn1parse -in ${dir}/self.pem OUTPUT_VARIABLE layout)
    string(REGEX MATCHALL "[0-9]+:d=1 " parts "${layout}")
    list(LENGTH parts count)
    if(NOT count EQUAL 3)
        return()
    endif()
    list(GET parts 0 signed)
    list(GET parts 2 signature)
    string(REGEX REPLACE ":.*" "" signed "${signed}")
    string(REGEX REPLACE ":.*" "" signature "${signature}")
    execute_process(COMMAND ${LAUNCHER_OPENSSL} asn1parse -in ${dir}/self.pem -strparse ${signed} -noout
            -out ${dir}/self-signed.der
        COMMAND ${LAUNCHER_OPENSSL} asn1parse -in ${dir}/self.pem -strparse ${signature} -noout
            -out ${dir}/self-signature.bin
        OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${LAUNCHER_OPENSSL} dgst ${digest} -verify ${dir}/self-key.pem
            -signature ${dir}/self-signature.bin ${dir}/self-signed.der
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
        set(${out_var} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Whether ISSUER's key signed ISSUED: the link from one certificate of a chain to the next.
function(issued_by out_var issued issuer dir)
    file(WRITE ${dir}/issued.pem "${issued}\n")
    file(WRITE ${dir}/issuer.pem "${issuer}\n")
    execute_process(COMMAND ${LAUNCHER_OPENSSL} verify -no-CApath -partial_chain -no_check_time
            -CAfile ${dir}/issuer.pem ${dir}/issued.pem
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
        set(${out_var} FALSE PARENT_SCOPE)
    else()
        set(${out_var} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Each certificate's text, read from openssl once and kept in DIR (text-0.txt, text-1.txt...), where
# read_certificate_text finds it by the certificate's place in its file.
function(write_certificate_texts dir certificates)
    set(i 0)
    foreach(pem IN LISTS certificates)
        certificate_text(text "${pem}" ${dir})
        file(WRITE ${dir}/text-${i}.txt "${text}")
        math(EXPR i "${i} + 1")
    endforeach()
endfunction()

function(read_certificate_text out_var dir index)
    file(READ ${dir}/text-${index}.txt text)
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The place of the signing certificate among CERTIFICATES: in a .pfx, the one that holds the key's
# public half, whatever the file's attributes say; in a PEM file, the first, any after it being its
# chain.
function(find_signer out_var what kind cert certificates public_key dir)
    if(NOT kind STREQUAL "pfx")
        set(${out_var} 0 PARENT_SCOPE)
        return()
    endif()
    set(i 0)
    foreach(pem IN LISTS certificates)
        read_certificate_text(text ${dir} ${i})
        certificate_public_key(certificate_key "${text}")
        if(certificate_key STREQUAL public_key)
            set(${out_var} ${i} PARENT_SCOPE)
            return()
        endif()
        math(EXPR i "${i} + 1")
    endforeach()
    message(FATAL_ERROR "${what}: ${cert} holds no certificate for its key")
endfunction()

# The subject of a certificate among CERTIFICATES that the one at SIGNER issued, or nothing.
function(issued_certificate out_var certificates signer dir)
    read_certificate_text(text ${dir} ${signer})
    certificate_line(subject "${text}" subject)
    set(${out_var} "" PARENT_SCOPE)
    list(LENGTH certificates count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        read_certificate_text(text ${dir} ${i})
        certificate_line(issuer "${text}" issuer)
        certificate_line(issued "${text}" subject)
        if(NOT i EQUAL signer AND issuer STREQUAL subject)
            set(${out_var} "${issued}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# Stops unless the signing certificate (TEXT) may sign for one of PURPOSES with the key whose public
# half is PUBLIC_KEY. SELF_SIGNED says whether it is; ISSUED names a certificate further down the
# file that it issued, if any.
function(check_signer what cert key text self_signed issued public_key)
    set(purposes ${ARGN})
    certificate_line(subject "${text}" subject)
    certificate_extension(constraints "${text}" "Basic Constraints")
    certificate_extension(key_usage "${text}" "Key Usage")
    certificate_extension(listed "${text}" "Extended Key Usage")
    # A CA's own certificate signs certificates, not files, unless it is a root of its own: the
    # self-signed certificate that openssl req -x509 makes, which clients trust by its thumbprint.
    # A CA certificate first that issued another of the file's is a chain in the wrong order.
    if(constraints MATCHES "CA:TRUE")
        if(self_signed)
            message(STATUS "${what}: note: ${subject} is self-signed and a CA's (CA:TRUE): clients trust its "
                           "signatures once it is among their trusted roots or its thumbprint in their policy")
        elseif(issued)
            message(FATAL_ERROR "${what}: the signing certificate must come first in ${cert}, before its "
                                "chain; it starts with ${subject}, a CA certificate (CA:TRUE), which cannot sign "
                                "files, and holds ${issued}, which it issued, after it")
        else()
            message(FATAL_ERROR "${what}: ${subject} is a CA certificate (CA:TRUE), which cannot sign files; "
                                "use the signing certificate it issued")
        endif()
    endif()
    # What clients accept in .rdp signatures beyond RSA is unknown, so RSA for both.
    if(NOT text MATCHES "Public Key Algorithm: rsaEncryption")
        message(FATAL_ERROR "${what}: the key of ${subject} is not RSA; use an RSA certificate")
    endif()
    if(key_usage AND NOT key_usage MATCHES "Digital Signature")
        message(FATAL_ERROR "${what}: ${subject} may not sign (its key usage: ${key_usage}); use a certificate "
                            "whose key usage includes Digital Signature")
    endif()
    # Without the extension a certificate serves every purpose, as Windows reads it too.
    if(NOT listed)
        message(STATUS "${what}: note: ${subject} lists no Extended Key Usage, so it serves every purpose; a "
                       "public CA's code-signing certificate always lists Code Signing")
    else()
        set(allowed FALSE)
        foreach(purpose IN LISTS purposes ITEMS "Any Extended Key Usage")
            if(listed MATCHES "(^|, )${purpose}(,|$)")
                set(allowed TRUE)
            endif()
        endforeach()
        if(NOT allowed)
            string(REPLACE ";" " or " needed "${purposes}")
            message(FATAL_ERROR "${what}: ${subject} is not for ${needed} (its purposes: ${listed}); "
                                "use a certificate issued for ${needed}")
        endif()
    endif()
    certificate_public_key(certificate_key "${text}")
    if(NOT certificate_key STREQUAL public_key)
        message(FATAL_ERROR "${what}: ${key} is not the key of ${subject}")
    endif()
endfunction()

# The chain of the certificate at SIGNER (SELF_SIGNED says whether it is): its place among
# CERTIFICATES, then its issuer's, each verifying the one before, up to a root or as far as the file
# goes. TOP_IS_ROOT_VAR receives whether the last is self-signed. Any other certificate stays out
# of the signatures, with a warning.
function(certificate_chain out_var top_is_root_var what cert certificates signer self_signed dir)
    list(LENGTH certificates count)
    math(EXPR last "${count} - 1")
    set(chain ${signer})
    set(others "")
    foreach(i RANGE ${last})
        if(NOT i EQUAL signer)
            list(APPEND others ${i})
        endif()
    endforeach()
    set(current ${signer})
    set(top_is_root ${self_signed})
    while(NOT top_is_root)
        read_certificate_text(text ${dir} ${current})
        certificate_line(issuer "${text}" issuer)
        list(GET certificates ${current} issued)
        set(next "")
        foreach(i IN LISTS others)
            read_certificate_text(text ${dir} ${i})
            certificate_line(candidate "${text}" subject)
            if(candidate STREQUAL issuer)
                list(GET certificates ${i} pem)
                issued_by(linked "${issued}" "${pem}" ${dir})
                if(linked)
                    set(next ${i})
                    break()
                endif()
            endif()
        endforeach()
        if(next STREQUAL "")
            break()
        endif()
        list(APPEND chain ${next})
        list(REMOVE_ITEM others ${next})
        set(current ${next})
        list(GET certificates ${current} pem)
        read_certificate_text(text ${dir} ${current})
        self_signed(top_is_root "${pem}" "${text}" ${dir})
    endwhile()
    if(others)
        set(names "")
        foreach(i IN LISTS others)
            read_certificate_text(text ${dir} ${i})
            certificate_line(name "${text}" subject)
            list(APPEND names "${name}")
        endforeach()
        list(JOIN names "; " names)
        read_certificate_text(text ${dir} ${signer})
        certificate_line(subject "${text}" subject)
        string(CONCAT warning "${what}: ${cert} holds certificates outside the chain of ${subject}, which the "
            "signatures leave out: ${names}")
        signing_warning("${warning}")
    endif()
    set(${out_var} "${chain}" PARENT_SCOPE)
    set(${top_is_root_var} ${top_is_root} PARENT_SCOPE)
endfunction()

# Writes into DIR what a signing step needs (see the top): the CHAIN's certificates among
# CERTIFICATES, the first of them the signer's, with its THUMBPRINT, and what to verify against.
function(write_signing_files dir certificates chain top_is_root thumbprint)
    set(certs "")
    foreach(i IN LISTS chain)
        list(GET certificates ${i} pem)
        string(APPEND certs "${pem}\n")
    endforeach()
    file(WRITE ${dir}/certs.pem "${certs}")
    list(GET chain 0 signer)
    list(GET certificates ${signer} signer)
    file(WRITE ${dir}/signer.pem "${signer}\n")
    string(REPLACE "${signer}\n" "" below_signer "${certs}")
    file(WRITE ${dir}/chain.pem "${below_signer}")
    list(GET chain -1 top)
    list(GET certificates ${top} top)
    file(WRITE ${dir}/top.pem "${top}\n")
    file(WRITE ${dir}/thumbprint "${thumbprint}\n")
    # What the signed files are verified against: the top of the chain when it is a root, as the
    # clients verify them; otherwise the roots this machine trusts, which hold that top's issuer
    # when a public CA issued it.
    if(top_is_root)
        file(WRITE ${dir}/anchor "${dir}/top.pem\n")
    else()
        file(WRITE ${dir}/anchor "/etc/ssl/certs/ca-certificates.crt\n")
    endif()
endfunction()

# The dates of the signing certificate (TEXT) and of its chain in DIR, as openssl verifies them now
# (the chain ends at its top, which need not be a root here); then the warnings.
function(check_dates what cert text dir)
    set(purposes ${ARGN})
    certificate_line(subject "${text}" subject)
    certificate_line(expiry "${text}" notAfter)
    execute_process(COMMAND ${LAUNCHER_OPENSSL} verify -no-CApath -partial_chain -CAfile ${dir}/top.pem
            -untrusted ${dir}/certs.pem ${dir}/signer.pem
        OUTPUT_VARIABLE verified ERROR_VARIABLE verified RESULT_VARIABLE failed)
    if(verified MATCHES "error 10 at 0 depth")
        message(FATAL_ERROR "${what}: ${subject} expired on ${expiry}; renew it")
    elseif(verified MATCHES "error 9 at 0 depth")
        certificate_line(start "${text}" notBefore)
        message(FATAL_ERROR "${what}: ${subject} is not valid until ${start}; wait until then, or keep "
                            "signing with the certificate it replaces")
    elseif(failed)
        message(FATAL_ERROR "${what}: the chain of ${subject} in ${cert} does not verify: ${verified}")
    endif()
    execute_process(COMMAND ${LAUNCHER_OPENSSL} x509 -in ${dir}/signer.pem -noout -checkend 2592000
        OUTPUT_QUIET RESULT_VARIABLE expiring)
    if(expiring)
        signing_warning("${what}: ${subject} expires in less than 30 days, on ${expiry}; renew it")
    endif()
    string(REGEX MATCH "Public-Key: \\(([0-9]+) bit\\)" ignored "${text}")
    if(purposes STREQUAL "Code Signing" AND CMAKE_MATCH_1 LESS 3072)
        string(CONCAT warning "${what}: the RSA key of ${subject} has ${CMAKE_MATCH_1} bits; public CAs issue "
            "code-signing certificates with 3072 bits or more")
        signing_warning("${warning}")
    endif()
    if(text MATCHES "Signature Algorithm: sha1With")
        string(CONCAT warning "${what}: ${subject} is signed with SHA-1, which Windows no longer trusts; ask the CA "
            "for a certificate signed with SHA-256")
        signing_warning("${warning}")
    endif()
endfunction()

# The checks themselves, on the values of the settings. DIR receives the files named at the top,
# and the checks' own, certificates only. OUT_VAR: subject, thumbprint and expiry.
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

    read_certificates(certificates "${what}" ${kind} "${cert}")
    read_public_key(public_key "${what}" ${kind} "${cert}" "${key}")
    write_certificate_texts(${dir} "${certificates}")
    find_signer(signer "${what}" ${kind} "${cert}" "${certificates}" "${public_key}" ${dir})
    read_certificate_text(text ${dir} ${signer})
    list(GET certificates ${signer} pem)
    self_signed(signer_self_signed "${pem}" "${text}" ${dir})
    set(issued "")
    if(NOT kind STREQUAL "pfx")
        issued_certificate(issued "${certificates}" ${signer} ${dir})
    endif()
    check_signer("${what}" "${cert}" "${key}" "${text}" ${signer_self_signed} "${issued}" "${public_key}" ${purposes})

    certificate_chain(chain top_is_root "${what}" "${cert}" "${certificates}" ${signer} ${signer_self_signed} ${dir})
    certificate_line(thumbprint "${text}" "sha1 Fingerprint")
    string(REPLACE ":" "" thumbprint "${thumbprint}")
    write_signing_files(${dir} "${certificates}" "${chain}" ${top_is_root} ${thumbprint})
    check_dates("${what}" "${cert}" "${text}" ${dir} ${purposes})

    certificate_line(subject "${text}" subject)
    certificate_line(expiry "${text}" notAfter)
    set(${out_var} "${subject}, SHA-1 thumbprint ${thumbprint}, expires ${expiry}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    string(REPLACE "|" ";" PURPOSES "${PURPOSES}")
    check_signing_files(certificate "${WHAT}" "${CERT}" "${KEY}" "${WORK}" ${PURPOSES})
    message(STATUS "${WHAT}: ${certificate}")
endif()
