;;; quernax-tags.el --- jump to BASIC definitions with the tags file QUERNAX writes

;; Emacs's own tag commands read the etags format (TAGS), not the format of the `tags' file
;; QUERNAX writes. This command reads that file: M-x quernax-find-tag (bound here to C-c .)
;; asks for a name (the one at point by default), finds its line in the nearest `tags' file
;; up the directory tree, and visits the program at the definition; M-, goes back. Letter
;; case is ignored, as BASIC ignores it; the first matching line wins.

(require 'xref)

(defun quernax-find-tag (name)
  "Visit the definition of the BASIC name NAME listed in the nearest `tags' file."
  (interactive (list (read-string "Tag: " (thing-at-point 'symbol t))))
  (let ((dir (locate-dominating-file default-directory "tags"))
        (found nil))
    (unless dir (user-error "No tags file here or above"))
    (with-temp-buffer
      (insert-file-contents (expand-file-name "tags" dir))
      (let ((case-fold-search t))
        (when (re-search-forward
               (concat "^" (regexp-quote name) "\t\\([^\t\n]+\\)\t\\([0-9]+\\);\"") nil t)
          (setq found (cons (match-string 1) (string-to-number (match-string 2)))))))
    (unless found (user-error "No tag %s" name))
    (xref-push-marker-stack)
    (find-file (expand-file-name (car found) dir))
    (goto-char (point-min))
    (forward-line (1- (cdr found)))))

(global-set-key (kbd "C-c .") #'quernax-find-tag)

(provide 'quernax-tags)
;;; quernax-tags.el ends here
