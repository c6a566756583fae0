/* hearth pages with ModernPages: the upload area of a folder page becomes a
   drop area that sends several files, one after another, each as its own
   upload through the same form and address as the plain form, with a
   progress bar per file and the size limit checked before a byte is sent.
   Without this script the plain form works as it always did.
   Plain ASCII: the texts shown come from the page (Shift_JIS). */
(function () {
  'use strict';

  var form = document.querySelector('form.cluploadarea');
  if (!form || !window.XMLHttpRequest || !window.Blob || !window.TextDecoder) return;

  var maxPost = Number(form.getAttribute('data-maxpost'));
  var text = function (name) { return form.getAttribute('data-' + name) || ''; };
  var input = form.querySelector('input[type="file"]');
  var list = document.createElement('div');
  list.className = 'cluploadlist';
  var hint = document.createElement('div');
  hint.className = 'cldrophint';
  hint.textContent = text('drop');
  form.insertBefore(hint, form.firstChild);
  form.appendChild(list);
  input.multiple = true;

  // --- the file name as the plain form sends it: Shift_JIS bytes, and a
  // character Shift_JIS lacks as a numeric character reference -------------

  var sjis = null;
  function sjisTable() {
    if (sjis) return sjis;
    sjis = new Map();
    var decoder = new TextDecoder('shift_jis', { fatal: true });
    // The first code of a character wins, as the encoder of the plain form
    // chooses: the NEC selected rows (0xED, 0xEE) only fill characters no
    // other code has.
    var leads = [];
    var b;
    for (b = 0x81; b <= 0x9f; b++) leads.push(b);
    for (b = 0xe0; b <= 0xfc; b++) if (b !== 0xed && b !== 0xee) leads.push(b);
    leads.push(0xed, 0xee);
    leads.forEach(function (lead) {
      for (var trail = 0x40; trail <= 0xfc; trail++) {
        if (trail === 0x7f) continue;
        var ch;
        try {
          ch = decoder.decode(Uint8Array.of(lead, trail));
        } catch (e) {
          continue;
        }
        if (ch.length === 1 && !sjis.has(ch)) sjis.set(ch, [lead, trail]);
      }
    });
    for (b = 0xa1; b <= 0xdf; b++) sjis.set(String.fromCharCode(0xff61 + b - 0xa1), [b]);
    return sjis;
  }

  function nameBytes(name) {
    var out = [];
    var push = function (s) { for (var i = 0; i < s.length; i++) out.push(s.charCodeAt(i)); };
    for (var ch of name) {
      var code = ch.codePointAt(0);
      if (ch === '"') push('%22');
      else if (ch === '\r') push('%0D');
      else if (ch === '\n') push('%0A');
      else if (code < 0x80) out.push(code);
      else if (sjisTable().has(ch)) out.push.apply(out, sjisTable().get(ch));
      else push('&#' + code + ';');
    }
    return new Uint8Array(out);
  }

  function ascii(s) {
    var bytes = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i) & 0xff;
    return bytes;
  }

  // The body of one upload, byte for byte what the plain form sends for
  // this file.
  function uploadBody(file) {
    var boundary = '----hearthUpload';
    for (var i = 0; i < 16; i++) boundary += Math.floor(Math.random() * 16).toString(16);
    var type = (file.type || 'application/octet-stream').replace(/[\r\n]/g, '');
    var parts = [
      ascii('--' + boundary + '\r\nContent-Disposition: form-data; name="filedata"; filename="'),
      nameBytes(file.name),
      ascii('"\r\nContent-Type: ' + type + '\r\n\r\n'),
      file,
      ascii('\r\n--' + boundary + '--\r\n'),
    ];
    return { blob: new Blob(parts), boundary: boundary };
  }

  // --- the queue: one upload at a time, in the order the files came -------

  var queue = [];
  var busy = false;
  var refresh = null;

  function row(file) {
    var item = document.createElement('div');
    item.className = 'cluploaditem';
    var name = document.createElement('span');
    name.className = 'cluploadname';
    name.textContent = file.name;
    var bar = document.createElement('progress');
    bar.max = 100;
    bar.value = 0;
    var state = document.createElement('span');
    state.className = 'cluploadstate';
    item.appendChild(name);
    item.appendChild(bar);
    item.appendChild(state);
    list.appendChild(item);
    return { item: item, bar: bar, state: state };
  }

  function finish(view, ok, message) {
    view.item.classList.add(ok ? 'cluploaddone' : 'cluploadfailed');
    view.state.textContent = message;
    if (ok) view.bar.value = 100;
  }

  // The reason the server's status page gives, when there is one.
  function reasonOf(xhr) {
    try {
      var html = new TextDecoder('shift_jis').decode(xhr.response);
      var doc = new DOMParser().parseFromString(html, 'text/html');
      var p = doc.querySelector('.clrefusal');
      return p ? p.textContent : '';
    } catch (e) {
      return '';
    }
  }

  function next() {
    if (busy) return;
    var job = queue.shift();
    if (!job) {
      if (!refresh && list.querySelector('.cluploaddone')) {
        refresh = document.createElement('a');
        refresh.href = './';
        refresh.className = 'cluploadrefresh';
        refresh.textContent = text('refresh');
        form.appendChild(refresh);
      }
      return;
    }
    busy = true;
    var xhr = new XMLHttpRequest();
    xhr.open('POST', form.action);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('Content-Type', 'multipart/form-data; boundary=' + job.body.boundary);
    job.view.state.textContent = text('sending');
    xhr.upload.onprogress = function (e) {
      if (e.lengthComputable && e.total > 0) job.view.bar.value = Math.floor((e.loaded * 100) / e.total);
    };
    xhr.onload = function () {
      if (xhr.status === 200) finish(job.view, true, text('done'));
      else finish(job.view, false, text('failed') + ' (' + xhr.status + ') ' + reasonOf(xhr));
      busy = false;
      next();
    };
    xhr.onerror = xhr.onabort = function () {
      finish(job.view, false, text('failed'));
      busy = false;
      next();
    };
    xhr.send(job.body.blob);
  }

  function add(files) {
    for (var i = 0; i < files.length; i++) {
      var file = files[i];
      var view = row(file);
      var body = uploadBody(file);
      // The server's limit is on the whole body, as it is sent.
      if (body.blob.size > maxPost) {
        finish(view, false, text('toolarge'));
        continue;
      }
      queue.push({ view: view, body: body });
    }
    next();
  }

  input.addEventListener('change', function () {
    add(input.files);
    input.value = '';
  });
  form.addEventListener('submit', function (e) {
    e.preventDefault();
    add(input.files);
    input.value = '';
  });
  ['dragenter', 'dragover'].forEach(function (type) {
    form.addEventListener(type, function (e) {
      e.preventDefault();
      form.classList.add('cldragover');
    });
  });
  form.addEventListener('dragleave', function () { form.classList.remove('cldragover'); });
  form.addEventListener('drop', function (e) {
    e.preventDefault();
    form.classList.remove('cldragover');
    if (e.dataTransfer && e.dataTransfer.files) add(e.dataTransfer.files);
  });
})();
