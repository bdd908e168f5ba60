import pytest

import lumora


@pytest.fixture
def db():
    return lumora.Database.in_memory()
