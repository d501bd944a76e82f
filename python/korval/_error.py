"""korval.Error: what the library answers when an operation fails."""


class Error(OSError):
    """A failed operation of the library.

    status (also errno) is the library's status code, strerror its text,
    filename the file concerned (None when no file is), action what was being
    done and detail what there is to say beyond the status's text ("" when
    nothing). str() reads "FILE: ACTION: TEXT (status N): DETAIL".
    """

    def __init__(self, status, text, filename=None, action="", detail="", message=""):
        super().__init__(status, text, filename)
        self.status = status
        self.action = action
        self.detail = detail
        self.message = message or f"{action}: {text} (status {status})"

    def __str__(self):
        return self.message

    def __reduce__(self):
        return (type(self), (self.status, self.strerror, self.filename, self.action,
                             self.detail, self.message))
