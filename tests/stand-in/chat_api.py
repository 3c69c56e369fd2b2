"""The two chat APIs as the stand-in plays them (README.md, "Chat APIs").

A route with an `api` member is answered here: the request's key and the
body's shape are checked as the companies would, then the reply is built
from the route, in the company's reply form. `answer` returns an ordinary
route (status, headers, body) for serve.py to send.
"""

import json

ANTHROPIC_VERSION = "2023-06-01"


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def failure(status, message):
    return {
        "status": status,
        "headers": [["Content-Type", "application/json"]],
        "body": compact({"error": {"message": message}}),
    }


def authentication_fault(company, key, headers):
    """What is wrong with the request's authentication, or None."""
    if company == "anthropic":
        if headers.get_all("x-api-key") != [key]:
            return "x-api-key is missing or wrong"
        if headers.get_all("anthropic-version") != [ANTHROPIC_VERSION]:
            return "anthropic-version must be " + ANTHROPIC_VERSION
        if headers.get("Authorization") is not None:
            return "unexpected Authorization header"
    else:
        if headers.get_all("Authorization") != ["Bearer " + key]:
            return "the bearer key is missing or wrong"
        if headers.get("x-api-key") is not None:
            return "unexpected x-api-key header"
    return None


def is_text(value):
    return isinstance(value, str)


def message_fault(message, role):
    if not isinstance(message, dict) or set(message) != {"content", "role"}:
        return "a message must have exactly content and role"
    if message["role"] != role:
        return "expected a message of role " + role
    if not is_text(message["content"]):
        return "content must be text"
    return None


def body_fault(company, headers, body):
    """What is wrong with a chat request's body, or None; else the body."""
    if headers.get_all("Content-Type") != ["application/json"]:
        return "Content-Type must be application/json", None
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return "the body is not JSON", None
    if not isinstance(value, dict):
        return "the body must be an object", None
    if company == "anthropic":
        if set(value) != {"max_tokens", "messages", "model", "system"}:
            return "the body must have max_tokens, messages, model and system", None
        if type(value["max_tokens"]) is not int or value["max_tokens"] < 1:
            return "max_tokens must be a positive integer", None
        if not is_text(value["system"]):
            return "system must be text", None
        messages = value["messages"]
        if not isinstance(messages, list) or len(messages) != 1:
            return "messages must hold one message", None
        fault = message_fault(messages[0], "user")
    else:
        if set(value) != {"messages", "model"}:
            return "the body must have messages and model", None
        messages = value["messages"]
        if not isinstance(messages, list) or len(messages) != 2:
            return "messages must hold a system and a user message", None
        fault = message_fault(messages[0], "system") or message_fault(messages[1], "user")
    if fault:
        return fault, None
    if not is_text(value["model"]) or not value["model"]:
        return "model must be a model name", None
    return None, value


def catalog_key(conversation, title):
    """The key of the module called `title` in the latest catalog result."""
    for message in reversed(conversation):
        entries = message.get("quoted_data") if isinstance(message, dict) else None
        if not isinstance(entries, list):
            continue
        for entry in entries:
            if isinstance(entry, dict) and "key" in entry and entry.get("title") == title:
                return entry["key"]
    return None


def scripted(script, conversation_text):
    """The scripted model's reply to a conversation (README.md)."""
    try:
        conversation = json.loads(conversation_text)
    except ValueError:
        conversation = []
    if not isinstance(conversation, list):
        conversation = []
    turn = sum(1 for m in conversation if isinstance(m, dict) and "assistant" in m)
    step = script[min(turn, len(script) - 1)]
    if "text" in step:
        return step["text"]
    request = dict(step["send"])
    if "key_of" in step:
        key = catalog_key(conversation, step["key_of"])
        request["key"] = key if key is not None else "no such module in the catalog"
    return compact(request)


def reply_body(company, model, text):
    if company == "anthropic":
        return {
            "id": "msg_stand_in",
            "type": "message",
            "role": "assistant",
            "model": model,
            "content": [{"type": "text", "text": text}],
            "stop_reason": "end_turn",
        }
    return {
        "id": "chatcmpl-stand-in",
        "object": "chat.completion",
        "model": model,
        "choices": [
            {"index": 0, "message": {"role": "assistant", "content": text},
             "finish_reason": "stop"}
        ],
    }


def answer(route, headers, body):
    api = route["api"]
    company = api["company"]
    fault = authentication_fault(company, api["key"], headers)
    if fault:
        return failure(401, fault)
    if api.get("kind", "chat") == "models":
        if body:
            return failure(400, "a model list takes no body")
        return {"headers": [["Content-Type", "application/json"]],
                "body": compact({"data": api.get("data", [])})}
    fault, request = body_fault(company, headers, body)
    if fault:
        return failure(400, fault)
    if "script" in api:
        text = scripted(api["script"], request["messages"][-1]["content"])
    else:
        text = api.get("reply", "connected")
    return {"headers": [["Content-Type", "application/json"]],
            "body": compact(reply_body(company, request["model"], text))}
