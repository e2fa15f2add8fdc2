// What the page and the host say to each other, written by tools/protocolgen from
// src/shell/session/page_protocol.hpp (`cmake --build build --target page_protocol`). A test fails when
// the two differ: change the header, then write this file anew.

/**
 * @typedef {object} InitializedArguments
 * @property {string} url the document's address
 */
/** @typedef {null} InitializedAnswer */
/**
 * @typedef {object} OpenArguments
 * @property {string} url a target that openScope allows
 */
/** @typedef {null} OpenAnswer */
/**
 * @typedef {object} DragArguments
 */
/** @typedef {null} DragAnswer */
/**
 * @typedef {object} DropFilesArguments
 */
/** @typedef {null} DropFilesAnswer */
/**
 * @typedef {object} ChooseFileArguments
 * @property {string} accept the file input's accept list
 */
/**
 * @typedef {object} ChooseFileResult
 * @property {number} run the run's number
 * @property {string} name the file's name
 */
/** @typedef {ChooseFileResult | null} ChooseFileAnswer */
/**
 * @typedef {object} SetGateArguments
 * @property {boolean} agreed whether the agreement is ticked
 * @property {string[]} extensions the accepted extensions, such as ".pdf"
 * @property {(boolean | null)} sm3 whether later runs make SM3 beside SHA-256; absent or null: no
 */
/** @typedef {null} SetGateAnswer */
/**
 * @typedef {object} CancelDigestArguments
 * @property {number} run the run's number
 */
/** @typedef {null} CancelDigestAnswer */
/**
 * @typedef {object} TakeStartupFileArguments
 */
/**
 * @typedef {object} TakeStartupFileResult
 * @property {number} run the run's number
 * @property {string} name the file's name
 */
/** @typedef {TakeStartupFileResult | null} TakeStartupFileAnswer */
/**
 * @typedef {object} StartupFileNameArguments
 */
/**
 * @typedef {object} StartupFileNameResult
 * @property {string} name the file's name
 */
/** @typedef {StartupFileNameResult | null} StartupFileNameAnswer */
/**
 * @typedef {object} CheckFileArguments
 * @property {number} run the run's number
 */
/** @typedef {'same' | 'changed' | 'gone' | 'no-answer'} CheckFileAnswer */
/**
 * @typedef {object} SaveRecordArguments
 * @property {string} text the record's UTF-8 text in record.js's format; its name, size, modification time and digests must be what the run found
 * @property {string} name the file name the dialog proposes; a name only, never a folder
 * @property {number} run the finished run the record is about; the dialog opens in the folder of the file it read
 */
/** @typedef {'saved' | 'cancelled' | 'changed' | 'failed'} SaveRecordAnswer */
/**
 * @typedef {object} AnnounceArguments
 * @property {string} text what the screen reader says
 */
/** @typedef {null} AnnounceAnswer */
/**
 * @typedef {object} CheckTimeStampArguments
 * @property {number} run the finished run whose digests (SHA-256, and SM3 when it made one) the token is checked against
 */
/**
 * @typedef {object} CheckTimeStampAnswerToken
 * @property {'matches' | 'differs' | 'not-computed' | 'unsupported'} imprint whether the token's message imprint equals the file's digest in the token's algorithm; "not-computed" for SM3 when the run made none, "unsupported" for other algorithms
 * @property {'valid' | 'invalid' | 'no-signer-certificate' | 'not-bound'} signature the CMS signature checked with the signer certificate the token carries, bound to it by ESSCertID or ESSCertIDv2
 * @property {boolean} timeStampingUsage whether the signer certificate's only extended key usage is time-stamping, critical
 * @property {'trusted' | 'untrusted'} trust whether the signer's chain reaches a root this system trusts
 * @property {string} algorithm the imprint's algorithm: "SHA-256", "SM3"... or its OID
 * @property {string} tsa the TSA's name; the signer certificate's subject when the token names none
 * @property {boolean} tsaFromCertificate whether tsa is the signer certificate's subject
 * @property {string} timeLocal the token's time, ISO 8601 in this computer's time with its offset
 * @property {string} timeUtc the token's time, ISO 8601 in UTC
 * @property {string} serial the serial number, "0x" and hex digits
 * @property {string} policy the TSA's policy OID
 * @property {string} signatureDetail why the signature failed; empty when valid
 * @property {string} trustDetail why the chain is not trusted; empty when trusted
 */
/**
 * @typedef {object} CheckTimeStampAnswer
 * @property {'checked' | 'refused' | 'cancelled' | 'changed' | 'failed'} outcome "checked" with the token's verdicts, "refused" with why, "cancelled" by the user or while a file dialog is open already, "changed" (no dialog) when the run is not the latest finished one, "failed" when it could not be checked
 * @property {(CheckTimeStampAnswerToken | null)} token for "checked", the verdicts and the token's facts
 * @property {('unreadable' | 'too-large' | 'not-time-stamp' | 'rejected' | null)} refusal for "refused": the file could not be read, is over the size bound, is not a DER time-stamp reply or token, or is a reply whose status is not granted
 */
/**
 * @typedef {object} SaveTimeStampRequestArguments
 * @property {number} run the finished run whose digest the request is for
 * @property {string} algorithm which of its digests: "sha256", or "sm3" when the run made one
 * @property {string} name the file name the dialog proposes; a name only, never a folder
 */
/** @typedef {'saved' | 'cancelled' | 'changed' | 'failed'} SaveTimeStampRequestAnswer */
/**
 * @typedef {object} DigestStartedPayload
 * @property {number} run the run's number
 * @property {'chooser' | 'drop'} source how the file came: the host's file dialog or a drop
 * @property {string} name the file's name
 * @property {number} size bytes
 * @property {number} modified milliseconds since the Unix epoch
 */
/**
 * @typedef {object} DigestProgressPayload
 * @property {number} run the run's number
 * @property {number} done bytes read
 * @property {number} total bytes in all
 * @property {number} elapsed milliseconds since the host began reading the file, timed beside the read; the page works out the rate and the time left from it
 */
/**
 * @typedef {object} DigestFinishedPayload
 * @property {number} run the run's number
 * @property {string} digest SHA-256: "0x" and 64 lowercase hex digits
 * @property {(string | null)} sm3 SM3 in the same form; null when the gate did not ask for it
 */
/**
 * @typedef {object} DigestFailedPayload
 * @property {number} run the run's number
 * @property {'missing' | 'not-a-file' | 'unreadable' | 'changed' | 'superseded'} reason why there is no digest; "superseded" when a newer accepted choice replaced the run (delivered before that choice's answer)
 */
/**
 * @typedef {object} FileDropChoicePayload
 * @property {number} run the run's number
 * @property {string} name the file's name
 */
/**
 * @typedef {object} FileRefusedPayload
 * @property {'agreement' | 'type' | 'one-file' | 'name'} notice the notice the page shows
 * @property {(string | null)} name for "type", the refused file's name (the page writes its extension to the console)
 */
/** @typedef {string[]} FileDropHoverPayload */
/** @typedef {string[]} FileDropPayload */
/** @typedef {null} FileDropCancelledPayload */
/** @typedef {null} FocusReturnedPayload */

/** Commands, page to host: `window.__PARVOLA__.invoke(name, arguments)`. */
export const commands = Object.freeze({
  // InitializedArguments → InitializedAnswer
  initialized: '__initialized',
  // OpenArguments → OpenAnswer
  open: '__open',
  // DragArguments → DragAnswer
  drag: '__drag',
  // DropFilesArguments → DropFilesAnswer
  dropFiles: '__dropFiles',
  // ChooseFileArguments → ChooseFileAnswer
  chooseFile: '__chooseFile',
  // SetGateArguments → SetGateAnswer
  setGate: '__setGate',
  // CancelDigestArguments → CancelDigestAnswer
  cancelDigest: '__cancelDigest',
  // TakeStartupFileArguments → TakeStartupFileAnswer
  takeStartupFile: '__takeStartupFile',
  // StartupFileNameArguments → StartupFileNameAnswer
  startupFileName: '__startupFileName',
  // CheckFileArguments → CheckFileAnswer
  checkFile: '__checkFile',
  // SaveRecordArguments → SaveRecordAnswer
  saveRecord: '__saveRecord',
  // AnnounceArguments → AnnounceAnswer
  announce: '__announce',
  // CheckTimeStampArguments → CheckTimeStampAnswer
  checkTimeStamp: '__checkTimeStamp',
  // SaveTimeStampRequestArguments → SaveTimeStampRequestAnswer
  saveTimeStampRequest: '__saveTimeStampRequest',
})

/** Events, host to page: `window.__PARVOLA__.listen(name, handler)`; the handler gets `{ payload }`. */
export const events = Object.freeze({
  // DigestStartedPayload: the run's worker opened the file, after the answer or drop choice that names the run
  digestStarted: 'parvola://digest-started',
  // DigestProgressPayload: at most every progress interval (250 ms), never for the last block
  digestProgress: 'parvola://digest-progress',
  // DigestFinishedPayload: the file was read whole
  digestFinished: 'parvola://digest-finished',
  // DigestFailedPayload: the run ends without a digest
  digestFailed: 'parvola://digest-failed',
  // FileDropChoicePayload: a dropped file was accepted and its run started
  fileDropChoice: 'parvola://file-drop-choice',
  // FileRefusedPayload: a chosen or dropped file was refused before it was opened
  fileRefused: 'parvola://file-refused',
  // FileDropHoverPayload: files are dragged over the window; their paths
  fileDropHover: 'parvola://file-drop-hover',
  // FileDropPayload: files were dropped on the window; their paths
  fileDrop: 'parvola://file-drop',
  // FileDropCancelledPayload: the drag left the window
  fileDropCancelled: 'parvola://file-drop-cancelled',
  // FocusReturnedPayload: the web view has the keyboard focus back (the window activated, the host's file dialog closed)
  focusReturned: 'parvola://focus-returned',
})
