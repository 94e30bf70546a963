'use strict';
// The login: the field has the focus.
document.getElementById('passphrase').focus();
